#include <dlfcn.h>
#include <cstdio>

int main() {
    void* lib = dlopen("./libDoZevivArerAz.so", RTLD_NOW);
    if (!lib) { std::printf("cannot load library: %s\n", dlerror()); return 1; }
    std::printf("library loaded\n");
    dlclose(lib);
    return 0;
}
