#pragma once
// The library's resources, embedded at build time from Resources/resources.txt.

struct EmbeddedResource {
    const char* type;           // resource type name, e.g. "H264"
    int id;                     // resource id
    const unsigned char* data;  // the file's bytes
    unsigned size;              // byte count
};

extern const EmbeddedResource g_embeddedResources[];  // terminated by a null type
extern const unsigned g_embeddedResourceCount;
