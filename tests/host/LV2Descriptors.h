#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

/** The descriptor for `uri` that an LV2 library lists through its entry point `entryName`
    ("lv2_descriptor" or "lv2ui_descriptor"); null when it lists none, with the reason in
    `failure`. */
template <typename Descriptor>
const Descriptor* findLV2Descriptor(void* library, const char* entryName, const std::string& uri, std::string& failure)
{
    using Entry = const Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, entryName));

    for (uint32_t i = 0; entry != nullptr; ++i)
    {
        const auto* candidate = entry(i);

        if (candidate == nullptr)
            break;

        if (uri == candidate->URI)
            return candidate;
    }

    failure = std::string("the library has no ") + entryName + " for " + uri;
    return nullptr;
}
