// pelo7-glsl: the GLSL compiler on the command line.
//   pelo7-glsl [--stage vert|tesc|tese|geom|frag|comp] [--api compat|core|es]
//              [--ext NAME]... [--pp] [--tree] [--il] [--native] [--family 9|10|11|12]
//              [--link] FILE...
//   pelo7-glsl --arb vp|fp [--il] [--native] [--family 9|10|11|12] FILE
//   pelo7-glsl --help
// The files are the strings of one shader, whose info log is printed as
// glGetShaderInfoLog would return it. With --link, or when the files' names
// give more than one stage, each file is one shader of its name's stage:
// they are compiled and linked as one program, and every shader's info log
// and then the program's (glGetProgramInfoLog) are printed. Exits 0 when the
// shader compiles (the program links), 1 when it does not, 2 on a usage or
// file error; --help prints the usage and exits 0. --native prints, after
// --il's listing, the native code the back end compiles from that IL for a
// device of the --family (default 9): each kernel's instruction words and
// decoded opcode and registers, or one line saying why there is none (the
// stage's IL failed, the program did not link, the back end refused the IL
// or the compile failed). A stage compiled alone gets no stage before it: a
// fragment or geometry stage that reads inputs needs --link with the stages
// that write them. --arb compiles FILE as an ARB vertex (vp) or fragment (fp)
// program text, as glProgramStringARB does on a device of the --family, and
// prints the error position and string; --il adds the program's IL and
// --native its native code. It exits 0 when the text compiles, 1 when it is
// refused.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "compiler/backend/shader_container.h"
#include "sim/glsl/arb_cli.h"
#include "sim/glsl/driver_extension_names.h"
#include "sim/glsl/glsl_il.h"
#include "sim/glsl/glsl_link.h"
#include "sim/glsl/glsl_native.h"
#include "sim/glsl/glsl_session.h"

namespace {

constexpr char kUsage[] =
    "usage: pelo7-glsl [--stage vert|tesc|tese|geom|frag|comp] [--api compat|core|es] "
    "[--ext NAME]... [--pp] [--tree] [--il] [--native] [--family 9|10|11|12] "
    "[--link] FILE...\n"
    "       pelo7-glsl --arb vp|fp [--il] [--native] [--family 9|10|11|12] FILE\n";

int Usage(const char* message) {
    std::fprintf(stderr, "pelo7-glsl: %s\n%s", message, kUsage);
    return 2;
}

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "Compiles the files as the strings of one shader and prints its info log; with --link,\n"
        "or when the files' names give more than one stage, compiles each file as a shader of\n"
        "its name's stage and links them as one program.\n"
        "  --stage STAGE   the stage of the shader (default: from the file extension)\n"
        "  --api API       the context the shader is compiled for (default compat)\n"
        "  --ext NAME      also offers the extension NAME\n"
        "  --pp            prints the preprocessed text (not with --link)\n"
        "  --tree          prints the syntax tree after the info log (not with --link)\n"
        "  --il            prints the IL of each stage\n"
        "  --native        prints the IL and the native code compiled from it\n"
        "  --family N      the core family --native compiles for (default 9)\n"
        "  --link          links the files' shaders as one program\n"
        "  --arb vp|fp     compiles FILE as an ARB vertex or fragment program text and prints\n"
        "                  the error position and string (with --il and --native, its code)\n"
        "Exits 0 when the shader compiles (the program links), 1 when it does not, 2 on a usage\n"
        "or file error.\n",
        stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t stage = -1;
    CliApi api = CliApi::kCompat;
    std::vector<std::string> extraExtensions;
    std::vector<std::string> files;
    bool preprocess = false;
    bool tree = false;
    bool il = false;
    bool native = false;
    uint32_t family = 9;
    bool link = false;
    int32_t arbKind = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stage" || arg == "--api" || arg == "--ext" || arg == "--family" ||
            arg == "--arb") {
            if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
            const std::string value = argv[++i];
            if (arg == "--stage") {
                stage = StageOfWord(value);
                if (stage < 0) return Usage(("unknown stage " + value).c_str());
            } else if (arg == "--api") {
                if (value == "compat") {
                    api = CliApi::kCompat;
                } else if (value == "core") {
                    api = CliApi::kCore;
                } else if (value == "es") {
                    api = CliApi::kEs;
                } else {
                    return Usage(("unknown api " + value).c_str());
                }
            } else if (arg == "--arb") {
                if (value != "vp" && value != "fp")
                    return Usage(("unknown program kind " + value).c_str());
                arbKind = value == "vp" ? 0 : 1;
            } else if (arg == "--family") {
                if (value != "9" && value != "10" && value != "11" && value != "12")
                    return Usage(("unknown family " + value).c_str());
                family = static_cast<uint32_t>(std::stoul(value));
            } else {
                extraExtensions.push_back(value);
            }
        } else if (arg == "--pp") {
            preprocess = true;
        } else if (arg == "--tree") {
            tree = true;
        } else if (arg == "--il") {
            il = true;
        } else if (arg == "--native") {
            native = il = true;
        } else if (arg == "--link") {
            link = true;
        } else if (arg == "--help") {
            return Help();
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return Usage("no input file");
    if (arbKind >= 0 && (files.size() != 1 || link || preprocess || tree))
        return Usage("--arb takes one program text");
    std::vector<std::string> sources;
    std::set<int32_t> fileStages;
    const bool stageGiven = stage >= 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pelo7-glsl: cannot read %s\n", file.c_str());
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        sources.push_back(text.str());
        if (arbKind >= 0)
            return RunArbProgram(static_cast<uint32_t>(arbKind), sources[0], family, il, native);
        fileStages.insert(StageOfFileName(file));
        if (stage < 0) stage = StageOfFileName(file);
    }
    link = link || (!stageGiven && fileStages.size() > 1);
    if (stage < 0) return Usage("no stage: give --stage or a file extension");
    std::set<std::string> extensions = DriverExtensionNames(api);
    for (const std::string& name : extraExtensions) extensions.insert(name);
    const ContextApiInfo info = api == CliApi::kEs     ? EsApi()
                                : api == CliApi::kCore ? CoreApi()
                                                       : CompatApi();
    GlslSession session(info, extensions);
    if (link) {
        if (preprocess || tree) return Usage("--pp and --tree take one shader");
        std::vector<GlslLinkShader> shaders;
        for (size_t i = 0; i < files.size(); ++i) {
            const int32_t fileStage = StageOfFileName(files[i]);
            if (fileStage < 0) return Usage(("no stage in the name of " + files[i]).c_str());
            shaders.push_back({fileStage, sources[i]});
        }
        // Each linked stage's native code follows its IL listing.
        bool compiled = true;
        const bool vertexFragmentOnly = VertexAndFragmentOnly(shaders);
        GlslStageVisit visit;
        if (native)
            visit = [&](int32_t, const ShaderContainer& container, std::string* listing) {
                compiled =
                    AppendNativeCode(&container, family, vertexFragmentOnly, listing) && compiled;
            };
        const GlslLinkOutput out = LinkShaders(&session, shaders, il, visit);
        for (const std::string& log : out.shaderLogs) std::fputs(log.c_str(), stdout);
        std::fputs(out.programLog.c_str(), stdout);
        std::fputs(out.listing.c_str(), stdout);
        if (native && !out.linked)
            std::printf("native code (family %u): none, the program did not link\n", family);
        return out.linked && compiled ? 0 : 1;
    }
    if (preprocess) {
        std::string text;
        std::string log;
        const int result = session.Preprocess(sources, stage, &text, &log);
        std::fputs(text.c_str(), stdout);
        std::fputs(log.c_str(), stdout);
        return result == 0 ? 0 : 1;
    }
    const GlslCompileOutput out = session.Compile(sources, stage, tree);
    std::fputs(out.infoLog.c_str(), stdout);
    if (tree) std::fputs(out.tree.c_str(), stdout);
    if (out.result != 0) return 1;
    if (il) {
        // The stage alone through the back-end passes and the code generator.
        GlslIlOutput generated;
        std::unique_ptr<KernelRecord> record = GenerateStageRecord(&session, stage, &generated);
        std::fputs(generated.log.c_str(), stdout);
        std::fputs(generated.listing.c_str(), stdout);
        if (generated.result != 0) {
            // The stage alone has no IL: say so rather than print nothing.
            if (native)
                std::printf("native code (family %u): none, the stage's IL failed (code %d)\n",
                            family, static_cast<int>(generated.result));
            return 1;
        }
        if (!native) return 0;
        const ShaderContainer* container = record != nullptr && record->containerHandle != nullptr
                                               ? record->containerHandle->container
                                               : nullptr;
        std::string text;
        const bool compiled = AppendNativeCode(container, family, false, &text);
        std::fputs(text.c_str(), stdout);
        return compiled ? 0 : 1;
    }
    return 0;
}
