// The encoder libraries' own test helpers (test pictures, access-unit parsing,
// libavcodec decoding), compiled into this program too.
#include "../Libraries/SwEncoderTestSupport.cpp"
