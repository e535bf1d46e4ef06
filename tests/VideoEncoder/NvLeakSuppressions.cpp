// The simulated GPU runtimes encode H.265 with libx265, which keeps a few
// blocks of every encoder it opens after the encoder is closed; the leak
// checker of this program is told to look away from that library alone.
extern "C" const char* __lsan_default_suppressions();
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
