// For the test programs, which drive the runtimes: libx265 keeps a few blocks
// of every encoder it opens after the encoder is closed (it does so for a bare
// open and close through libavcodec as well); the leak checker is told to look
// away from that library alone.
extern "C" const char* __lsan_default_suppressions();
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
