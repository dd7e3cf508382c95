// A container's declarations as text, one line each in table order, and
// its comparison with a golden file under the GLSL golden directory.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compiler/backend/shader_container.h"

// Every declaration of a container, one line each, in table order; the
// temporaries only when asked (their number follows the code generated).
inline std::string DeclarationLog(const ShaderContainer& c, bool withTemporaries = true) {
    std::ostringstream out;
    auto components = [&](const char* what, const DeclTable& t) {
        for (uint32_t i = 0; t.entryCount != 0 && i <= t.highestIndex; ++i) {
            if (!HasEntry(&t, i)) continue;
            out << what << ' ' << i << " mask " << GetComponentMask(&t, i);
            const DeclComponentRecord* records =
                t.form == DeclSlotForm::kComponentRecords ? t.ComponentRecords(i) : nullptr;
            for (uint32_t k = 0; k < 4; ++k) {
                if ((GetComponentMask(&t, i) >> k & 1) == 0) continue;
                out << " c" << k << '=' << GetComponentUsage(&t, i, k) << '/'
                    << GetComponentValue(&t, i, k);
                if (records != nullptr) out << '/' << records[k].word3;
            }
            out << '\n';
        }
    };
    components("input", c.inputs);
    components("output", c.outputs);
    components("patch-input", c.patchInputs);
    components("patch-output", c.patchOutputs);
    for (uint32_t i = 0;
         withTemporaries && c.temporaries.entryCount != 0 && i <= c.temporaries.highestIndex; ++i)
        if (c.temporaries.Byte(i) != 0) out << "temp " << i << '\n';
    for (uint32_t i = 0; c.textures.entryCount != 0 && i <= c.textures.highestIndex; ++i) {
        if (const DeclResourceRecord* r = c.textures.ResourceRecord(i))
            out << "texture " << i << " dim " << r->words[0] << " return " << r->words[1] << '\n';
    }
    for (uint32_t i = 0; c.samplers.entryCount != 0 && i <= c.samplers.highestIndex; ++i)
        if (const uint32_t* w = c.samplers.WordRecord(i))
            out << "sampler " << i << ' ' << *w << '\n';
    for (uint32_t i = 0; c.registerType6.entryCount != 0 && i <= c.registerType6.highestIndex; ++i)
        if (c.registerType6.Byte(i) != 0) out << "constant-buffer " << i << '\n';
    for (uint32_t i = 0; c.images.entryCount != 0 && i <= c.images.highestIndex; ++i) {
        if (const DeclResourceRecord* r = c.images.ResourceRecord(i)) {
            out << "resource " << i;
            for (uint32_t w : r->words) out << ' ' << w;
            out << '\n';
        }
    }
    for (uint32_t i = 0; c.computePairs.entryCount != 0 && i <= c.computePairs.highestIndex; ++i) {
        if (const DeclWordPair* p = c.computePairs.WordPairRecord(i))
            out << "shared " << i << ' ' << p->valueA << ' ' << p->valueB << '\n';
    }
    return out.str();
}

inline void ExpectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(PELO7_GLSL_GOLDEN_DIR) + "/declarations/" + name;
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path << "\nactual:\n" << actual;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << path;
}
