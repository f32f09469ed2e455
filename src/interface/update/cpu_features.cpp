/*
 * Queries the x86 CPUID instruction for a fixed table of instruction-set extensions and returns
 * the names of those present, comma-separated in table order. On other architectures the list is
 * empty.
 */
#include "interface/update/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

wxString GetCpuFeatureList()
{
    wxString list;
#if defined(__i386__) || defined(__x86_64__)
    enum Register
    {
        ecx,
        edx
    };
    struct Feature
    {
        const char* name;
        unsigned int leaf;
        Register reg;
        unsigned int bit;
    };
    static const Feature features[] = {
        {"sse", 1, edx, 25},   {"sse2", 1, edx, 26},   {"sse3", 1, ecx, 0},   {"ssse3", 1, ecx, 9},
        {"sse4.1", 1, ecx, 19}, {"sse4.2", 1, ecx, 20}, {"avx", 1, ecx, 28},   {"aes", 1, ecx, 25},
        {"pclmulqdq", 1, ecx, 1}, {"rdrnd", 1, ecx, 30},
    };
    const unsigned int highest = __get_cpuid_max(0, nullptr);
    for (const Feature& f : features) {
        // Leaves above the highest one the processor reports are skipped, not queried.
        if (f.leaf > highest) {
            continue;
        }
        unsigned int a = 0, b = 0, c = 0, d = 0;
        __cpuid_count(f.leaf, 0, a, b, c, d);
        const unsigned int value = f.reg == ecx ? c : d;
        if (value & (1u << f.bit)) {
            if (!list.empty()) {
                list += ',';
            }
            list += f.name;
        }
    }
#endif
    return list;
}
