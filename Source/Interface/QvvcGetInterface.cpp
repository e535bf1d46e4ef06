// The library's one exported function.
extern "C" __attribute__((visibility("default"))) void* QvvcGetInterface() { return nullptr; }
