#include "gl/arb/fixed_function/vertex_program_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr size_t kPieceBytes = 2048;

constexpr const char kHeader[] =
    "!!ARBvp1.0\nOPTION ARB_position_invariant;\nOPTION QUELT_vertex_material;\n";
constexpr const char kNormal[] =
    "# Calculating the normal NORMAL;\n"
    "DP3 xformedNormal.x, state.matrix.modelview.invtrans.row[0], vertex.normal;\n"
    "DP3 xformedNormal.y, state.matrix.modelview.invtrans.row[1], vertex.normal;\n"
    "DP3 xformedNormal.z, state.matrix.modelview.invtrans.row[2], vertex.normal;\n";
constexpr const char kRescale[] =
    "# RESCALING the NORMAL;\nDP3 tempNorm.w, xformedNormal, xformedNormal;\n"
    "RSQ tempNorm.w, tempNorm.w;\nMUL xformedNormal, xformedNormal, tempNorm.w;\n";
constexpr const char kEyePosition[] =
    "# Calculating the position of the vertex in Eye Space;\n"
    "DP4 vertInEyeSpace.x, state.matrix.modelview.row[0], vertex.position;\n"
    "DP4 vertInEyeSpace.y, state.matrix.modelview.row[1], vertex.position;\n"
    "DP4 vertInEyeSpace.z, state.matrix.modelview.row[2], vertex.position;\n"
    "DP4 vertInEyeSpace.w, state.matrix.modelview.row[3], vertex.position;\n"
    "RCP wRecip.w, vertInEyeSpace.w;\nMUL vertInEyeSpace, vertInEyeSpace, wRecip.w;\n";
constexpr const char kReflection[] =
    "# compute normalized eye position (u)\nDP3 tmp1.w, vertInEyeSpace, vertInEyeSpace;\n"
    "RSQ tmp1.w, tmp1.w;\nMUL tmp1.xyz, vertInEyeSpace, tmp1.w;\n"
    "# compute 2 * (n dot u)\nDP3 reflectVec.xyz, tmp1, xformedNormal;\n"
    "ADD reflectVec.xyz, reflectVec, reflectVec;\n"
    "# compute 2 * (n dot u) * n\nMUL reflectVec.xyz, reflectVec, xformedNormal;\n"
    "# compute r = u - 2 * (n dot u) * n\nSUB reflectVec.xyz, tmp1, reflectVec;\n";
constexpr const char kUnlit[] =
    "# No Lighting String;\nMOV result.color, vertex.color;\n"
    "MOV result.color.back, vertex.color;\n";
constexpr const char kUnlitSecondary[] =
    "# Mov Secondary colors to output;\n"
    "MOV result.color.secondary, vertex.color.secondary;\n"
    "MOV result.color.back.secondary, vertex.color.secondary;\n";
constexpr const char kFogFromAttribute[] = "MOV result.fogcoord, vertex.fogcoord;\n";
constexpr const char kFogFromDepth[] =
    "MOV result.fogcoord.yzw, {0.0,0.0,0.0,1.0};\n"
    "DP4 vertInEyeSpaceFog.z, state.matrix.modelview.row[2], vertex.position;\n"
    "ABS result.fogcoord.x, vertInEyeSpaceFog.z;\n";
constexpr const char kPointSize[] =
    "DP3 pointDist.x, vertInEyeSpace, vertInEyeSpace;\nRSQ pointDist.x, pointDist.x;\n"
    "RCP pointDist.x, pointDist.x;\n"
    "MAD pointTmp1.x, state.point.attenuation.z, pointDist.x, state.point.attenuation.y;\n"
    "MAD pointTmp1.x, pointTmp1.x, pointDist.x, state.point.attenuation.x;\n"
    "RSQ pointTmp1.x, pointTmp1.x;\n";
constexpr const char kPointSizeFromArray[] = "MUL pointTmp1.x, vertex.pointsize.x, pointTmp1.x;\n";
constexpr const char kPointSizeFromState[] = "MUL pointTmp1.x, state.point.size.x, pointTmp1.x;\n";
// The attenuated size within GL_POINT_SIZE_MIN and GL_POINT_SIZE_MAX: the
// smooth-point coverage follows the size the program writes.
constexpr const char kPointSizeClamp[] =
    "MAX pointTmp1.x, pointTmp1.x, state.point.size.y;\n"
    "MIN result.pointsize.x, pointTmp1.x, state.point.size.z;\n";
constexpr const char kClearTexResult[] = "# Clear temp reg\nMOV texResult, {0, 0, 0, 1};\n";
constexpr const char kPassComponent[] = "MOV texResult.%c, vertex.texcoord[%d].%c;\n";
constexpr const char kEyeLinear[] =
    "# Eye Linear texCoord Gen for %c coord of unit %d; \n"
    "DP4 texResult.%c, vertInEyeSpace, state.texgen[%d].eye.%c;\n";
constexpr const char kObjectLinear[] =
    "# Object Linear texCoord Gen for %cs coord of unit %d: \n"
    "DP4 texResult.%c, vertex.position, state.texgen[%d].object.%c;\n";
constexpr const char kSphereMap[] =
    "# Sphere Map texCoord gen for %c coord of unit %d:\n"
    "# compute 1/m = 1 / (2 * length(reflection vector + <0, 0, 1>))\n"
    "ADD tmp1, reflectVec, {0, 0, 1, 0};\nDP3 tmp1.w, tmp1, tmp1;\nRSQ tmp1.w, tmp1.w;\n"
    "MUL tmp1.w, tmp1.w, 0.5;\nMAD texResult.%c, tmp1.w, reflectVec, 0.5;\n";
constexpr const char kNormalMap[] =
    "# Normal texCoord gen for %c coord of unit %d:\nMOV texResult.%c, xformedNormal;\n";
constexpr const char kReflectionMap[] =
    "# Reflection texCoord gen for %c coord of unit %d:\nMOV texResult.%c, reflectVec;\n";
constexpr const char kGeneratedIdentity[] = "MOV result.texcoord[%d], texResult;\n";
constexpr const char kGeneratedMatrix[] =
    "DP4 result.texcoord[%d].x, state.matrix.texture[%d].row[0], texResult;\n"
    "DP4 result.texcoord[%d].y, state.matrix.texture[%d].row[1], texResult;\n"
    "DP4 result.texcoord[%d].z, state.matrix.texture[%d].row[2], texResult;\n"
    "DP4 result.texcoord[%d].w, state.matrix.texture[%d].row[3], texResult;\n";
constexpr const char kPassedIdentity[] = "MOV result.texcoord[%d], vertex.texcoord[%d];\n";
constexpr const char* const kPassedMatrix[4] = {
    "DP4 result.texcoord[%d].x, state.matrix.texture[%d].row[0], vertex.texcoord[%d];\n",
    "DP4 result.texcoord[%d].y, state.matrix.texture[%d].row[1], vertex.texcoord[%d];\n",
    "DP4 result.texcoord[%d].z, state.matrix.texture[%d].row[2], vertex.texcoord[%d];\n",
    "DP4 result.texcoord[%d].w, state.matrix.texture[%d].row[3], vertex.texcoord[%d];\n"};

constexpr char kCoordLetters[4] = {'s', 't', 'r', 'q'};
constexpr char kComponentLetters[4] = {'x', 'y', 'z', 'w'};

// vsnprintf into `buffer`, always terminated at its last byte; the length
// vsnprintf reports.
int FormatBoundedText(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    buffer[size - 1] = 0;
    return n;
}

// A work buffer that takes a formatted piece only when it fits whole.
struct PieceBuffer {
    char bytes[kPieceBytes];
    size_t used = 0;

    void Append(const char* piece) {
        const size_t n = std::strlen(piece);
        if (used + n >= kPieceBytes) return;
        std::memcpy(bytes + used, piece, n + 1);
        used += n;
    }
};

}  // namespace

void InitVertexProgramTextBuilder(VertexProgramTextBuilder* b, bool perVertexMaterials) {
    b->normalEmitted = b->eyePositionEmitted = b->reflectionEmitted = 0;
    b->declarations.clear();
    b->normal.clear();
    b->eyePosition.clear();
    b->reflection.clear();
    b->fog.clear();
    b->pointSize.clear();
    for (std::string& section : b->texture) section.clear();
    if (perVertexMaterials) {
        b->materialPrefix = "vertex.material";
        b->frontScene = "lightModelFrontSceneColor";
        b->backScene = "lightModelBackSceneColor";
    } else {
        b->materialPrefix = "state.material";
        b->frontScene = "state.lightmodel.front.scenecolor";
        b->backScene = "state.lightmodel.back.scenecolor";
    }
    b->perVertexMaterials = perVertexMaterials ? 1 : 0;
}

void DeclareTemporary(VertexProgramTextBuilder* b, const char* line) {
    if (b->declarations.find(line) == std::string::npos) b->declarations += line;
}

void EnsureNormal(VertexProgramTextBuilder* b, bool rescale) {
    if (b->normalEmitted != 0) return;
    b->normal = kNormal;
    if (rescale) {
        b->normal += kRescale;
        DeclareTemporary(b, "TEMP tempNorm;\n");
    }
    DeclareTemporary(b, "TEMP xformedNormal;\n");
    b->normalEmitted = 1;
}

void EnsureEyePosition(VertexProgramTextBuilder* b) {
    if (b->eyePositionEmitted != 0) return;
    b->eyePosition = kEyePosition;
    DeclareTemporary(b, "TEMP vertInEyeSpace;\n");
    DeclareTemporary(b, "TEMP wRecip;\n");
    b->eyePositionEmitted = 1;
}

void EnsureReflectionVector(VertexProgramTextBuilder* b, bool rescale) {
    if (b->reflectionEmitted != 0) return;
    EnsureNormal(b, rescale);
    EnsureEyePosition(b);
    b->reflection = kReflection;
    DeclareTemporary(b, "TEMP reflectVec;\n");
    DeclareTemporary(b, "TEMP tmp1;\n");
    b->reflectionEmitted = 1;
}

void EmitTexCoordText(VertexProgramTextBuilder* b, const FixedFunctionVertexKey& key, int unit,
                      uint32_t needed) {
    const bool rescale = key.Bit(0, kKeyNormalize);
    const uint32_t enables = key.Word(2) >> (4 * unit);
    const bool identity = ((key.Word(0) >> (14 + unit)) & 1u) != 0;
    PieceBuffer work;
    work.Append(kClearTexResult);
    bool generated = false;
    char piece[kPieceBytes];
    for (int c = 0; c < 4; ++c) {
        const char coord = kCoordLetters[c], comp = kComponentLetters[c];
        if (((enables >> c) & 1u) == 0) {
            FormatBoundedText(piece, sizeof piece, kPassComponent, comp, unit, comp);
            work.Append(piece);
            continue;
        }
        generated = true;
        const uint32_t mode = (key.Word(4 + c) >> (4 * unit)) & 0xFu;
        const char* format = nullptr;
        switch (mode) {
            case 1:
                EnsureEyePosition(b);
                format = kEyeLinear;
                break;
            case 2:
                format = kObjectLinear;
                break;
            case 3:
                EnsureReflectionVector(b, rescale);
                DeclareTemporary(b, "TEMP tmp1;\n");
                format = kSphereMap;
                break;
            case 4:
                EnsureNormal(b, rescale);
                format = kNormalMap;
                break;
            case 5:
                EnsureReflectionVector(b, rescale);
                format = kReflectionMap;
                break;
            default:
                break;
        }
        if (format == nullptr) continue;
        // Surplus arguments of the shorter pieces are not read.
        FormatBoundedText(piece, sizeof piece, format, coord, unit, comp, unit, coord);
        work.Append(piece);
    }
    std::string& section = b->texture[unit];
    if (generated) {
        if (identity) {
            FormatBoundedText(piece, sizeof piece, kGeneratedIdentity, unit);
        } else {
            FormatBoundedText(piece, sizeof piece, kGeneratedMatrix, unit, unit, unit, unit, unit,
                              unit, unit, unit);
        }
        work.Append(piece);
        section = work.bytes;
    } else if (identity) {
        FormatBoundedText(piece, sizeof piece, kPassedIdentity, unit, unit);
        section = piece;
    } else {
        section.clear();
        for (int c = 0; c < 4; ++c) {
            if (((needed >> c) & 1u) == 0) continue;
            FormatBoundedText(piece, sizeof piece, kPassedMatrix[c], unit, unit, unit);
            section += piece;
        }
    }
    DeclareTemporary(b, "TEMP texResult;\n");
}

void AssembleVertexProgramText(VertexProgramTextBuilder* b) {
    std::string& t = b->text;
    t = kHeader;
    t += b->declarations;
    t += b->normal;
    t += b->eyePosition;
    t += b->reflection;
    t += b->color;
    for (const std::string& section : b->texture) t += section;
    t += b->fog;
    t += b->pointSize;
    t += "END\n";
}

const std::string& GenerateVertexProgramText(const FixedFunctionVertexKey& key,
                                             VertexProgramTextBuilder* b) {
    InitVertexProgramTextBuilder(b, key.Bit(1, kKeyPerVertex));
    if (key.Bit(0, kKeyLighting)) {
        EnsureNormal(b, key.Bit(0, kKeyNormalize));
        if (key.Bit(1, kKeyColorMaterial)) {
            EmitColorMaterialLighting(b, key);
        } else {
            EmitLighting(b, key);
        }
    } else {
        b->color = kUnlit;
        if (key.Bit(1, kKeySecondary)) b->color += kUnlitSecondary;
    }
    if (key.Bit(0, kKeyFog)) {
        if (key.Bit(0, kKeyFogFromCoord)) {
            b->fog = kFogFromAttribute;
        } else {
            b->fog = kFogFromDepth;
            DeclareTemporary(b, "TEMP vertInEyeSpaceFog;\n");
        }
    }
    if (key.Bit(2, kKeyPointAttenuate)) {
        EnsureEyePosition(b);
        b->pointSize = kPointSize;
        b->pointSize += key.Bit(2, kKeyPointArray) ? kPointSizeFromArray : kPointSizeFromState;
        b->pointSize += kPointSizeClamp;
        DeclareTemporary(b, "TEMP pointDist;\n");
        DeclareTemporary(b, "TEMP pointTmp1;\n");
    }
    for (int u = 0; u < 8; ++u) {
        const uint32_t enables = (key.Word(2) >> (4 * u)) & 0xFu;
        const uint32_t needed = (key.Word(3) >> (4 * u)) & 0xFu;
        if (enables != 0 || needed != 0) EmitTexCoordText(b, key, u, needed);
    }
    AssembleVertexProgramText(b);
    return b->text;
}
