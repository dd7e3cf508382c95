// Each pairing of a vertex and a fragment stage passes the fragment stage
// the values the vertex stage wrote for its inputs: fixed-function
// lighting into the generated fragment program, a GLSL vertex shader alone
// into fixed-function fragment processing and the reverse, and an ARB
// vertex program into an ARB fragment program. Expected colours follow
// GL's rules on the host: per-vertex values interpolated at pixel centres.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using Vec4 = std::array<float, 4>;

const std::vector<std::array<float, 2>> kTriangle = {{-0.8f, -0.7f}, {0.75f, -0.4f}, {-0.1f, 0.9f}};

Rgba Encoded(const std::array<double, 4>& c) {
    return {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
}

class StagePairingTest : public GpuPictureTest {
  protected:
    void SetUp() override {
        GpuPictureTest::SetUp();
        for (int i = 0; i < 3; ++i) win_[i] = WindowRow(kTriangle[i]);
        covered_ = Cover(GL_TRIANGLES, kTriangle);
        ASSERT_GT(covered_.size(), 100u);
    }

    // A program of the GLSL shaders (kind and source; a null source is
    // skipped), linked and made current; attribute 0 is "position".
    static GLuint LinkedProgram(const std::vector<std::pair<GLenum, const char*>>& shaders) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        for (const auto& [kind, source] : shaders) {
            if (source == nullptr) continue;
            const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
            Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
                "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
            Gl<void(GLuint)>("glCompileShader", shader);
            Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        }
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                         &linked);
        EXPECT_EQ(linked, GL_TRUE) << shaders[0].second;
        Gl<void(GLuint)>("glUseProgram", program);
        return program;
    }
    static GLuint OneShaderProgram(GLenum kind, const char* source) {
        return LinkedProgram({{kind, source}});
    }

    static void LoadArbProgram(GLenum target, const char* text) {
        // A program name belongs to one target.
        Gl<void(GLenum, GLuint)>("glBindProgramARB", target,
                                 target == GL_VERTEX_PROGRAM_ARB ? 1u : 2u);
        Gl<void(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB", target,
                                                       GLenum{GL_PROGRAM_FORMAT_ASCII_ARB},
                                                       GLsizei(std::strlen(text)), text);
        GLint position = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_PROGRAM_ERROR_POSITION_ARB}, &position);
        ASSERT_EQ(position, -1) << text;
        Gl<void(GLenum)>("glEnable", target);
    }

    // Runs `setup` then `draw` on each family at both fragment widths and
    // checks the covered pixels against colour(col, row) within 1/255.
    void ForEachDevice(const std::function<void()>& setup, const std::function<void()>& draw,
                       const std::function<std::array<double, 4>(int, int)>& colour) {
        for (uint16_t family : kEveryFamily) {
            for (uint32_t width : {8u, 16u}) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                ASSERT_NO_FATAL_FAILURE(setup());
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(draw, &before, &after));
                ExpectPixels(
                    before, after, covered_,
                    [&](int col, int row) { return Encoded(colour(col, row)); }, 1);
                CloseScreen();
            }
        }
    }

    // glBegin/glEnd of the triangle, `vertex(i)` issuing vertex i's
    // attributes before its position.
    static std::function<void()> BeginEnd(const std::function<void(int)>& vertex) {
        return [vertex] {
            Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
            for (int i = 0; i < 3; ++i) {
                vertex(i);
                Gl<void(GLfloat, GLfloat)>("glVertex2f", kTriangle[i][0], kTriangle[i][1]);
            }
            Gl<void()>("glEnd");
        };
    }

    static void Colour(const float (&c)[4]) {
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", c[0], c[1], c[2], c[3]);
    }

    std::array<double, 2> win_[3];
    std::set<Pixel> covered_;
};

const float kColours[3][4] = {{1, 0.2f, 0, 1}, {0, 1, 0.4f, 0.5f}, {0.25f, 0.5f, 1, 0.75f}};

// GL's lighting of one vertex on the host: eye-space position `p`, unit
// normal `n`; the primary and secondary colours before clamping.
struct HostLight {
    Vec4 ambient, diffuse, specular, position;  // position in eye space
    float attenuation[3];
    float spotDirection[3];
    float spotExponent, spotCutoff;
};
struct HostMaterial {
    Vec4 ambient, diffuse, specular, emission;
    float shininess;
};
using V3 = std::array<double, 3>;
double Dot(const V3& a, const V3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V3 Normalised(const V3& v) {
    const double l = std::sqrt(Dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}

void LightVertex(const std::vector<HostLight>& lights, const HostMaterial& m,
                 const Vec4& sceneAmbient, bool localViewer, bool separate, const V3& p,
                 const V3& n, double primary[4], double secondary[4]) {
    for (int c = 0; c < 3; ++c) {
        primary[c] = m.emission[c] + m.ambient[c] * sceneAmbient[c];
        secondary[c] = 0;
    }
    primary[3] = m.diffuse[3];
    secondary[3] = 0;
    const V3 toEye = localViewer ? Normalised({-p[0], -p[1], -p[2]}) : V3{0, 0, 1};
    for (const HostLight& l : lights) {
        V3 toLight;
        double factor = 1;
        if (l.position[3] != 0) {
            const V3 d = {l.position[0] / l.position[3] - p[0],
                          l.position[1] / l.position[3] - p[1],
                          l.position[2] / l.position[3] - p[2]};
            const double distance = std::sqrt(Dot(d, d));
            toLight = Normalised(d);
            factor = 1 / (l.attenuation[0] + l.attenuation[1] * distance +
                          l.attenuation[2] * distance * distance);
        } else {
            toLight = Normalised({l.position[0], l.position[1], l.position[2]});
        }
        if (l.spotCutoff != 180) {
            const V3 s = Normalised({l.spotDirection[0], l.spotDirection[1], l.spotDirection[2]});
            const double cosine = -Dot(toLight, s);
            factor *= cosine >= std::cos(l.spotCutoff * M_PI / 180)
                          ? std::pow(std::max(cosine, 0.0), l.spotExponent)
                          : 0.0;
        }
        const double nDotL = Dot(n, toLight);
        const V3 half =
            Normalised({toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]});
        // The specular term only where the light reaches the front.
        const double specular = nDotL > 0 ? std::pow(std::max(Dot(n, half), 0.0), m.shininess) : 0;
        for (int c = 0; c < 3; ++c) {
            primary[c] += factor * (m.ambient[c] * l.ambient[c] +
                                    std::max(nDotL, 0.0) * m.diffuse[c] * l.diffuse[c]);
            (separate ? secondary : primary)[c] +=
                factor * specular * m.specular[c] * l.specular[c];
        }
    }
}

// The light model and draw of a lit case.
enum LitFlags : uint32_t {
    kLocalViewer = 1,
    kSeparateSpecular = 2,
    kTwoSided = 4,
    kFromArrays = 8,  // materials from state; else glBegin/glEnd, materials per vertex
    kBackFace = 16,   // the triangle's vertices in clockwise order
    kClamped = 32,    // some vertex colour leaves [0, 1]
    kClampOff = 64,   // GL_CLAMP_VERTEX_COLOR GL_FALSE: interpolated unclamped
};
struct LitCase {
    const char* what;
    std::vector<HostLight> lights;
    uint32_t flags;
    GLenum colorMaterial;  // 0: off
};

const HostMaterial kMaterial = {
    {0.5f, 0.4f, 0.3f, 1}, {0.8f, 0.6f, 1.0f, 0.6f}, {0.6f, 0.5f, 0.4f, 1}, {0.05f, 0.1f, 0, 1}, 8};
const HostMaterial kBackMaterial = {
    {0.3f, 0.5f, 0.2f, 1}, {0.4f, 0.7f, 0.5f, 0.8f}, {0.2f, 0.3f, 0.6f, 1}, {0.1f, 0, 0.05f, 1}, 4};
const Vec4 kSceneAmbient = {0.2f, 0.2f, 0.2f, 1};  // GL's default
// The vertex colours that colour material tracks.
const float kLitColours[3][4] = {
    {0.5f, 0.2f, 0, 1}, {0, 0.5f, 0.4f, 0.5f}, {0.25f, 0.3f, 0.5f, 0.75f}};
const HostLight kDirectional = {{0.1f, 0.05f, 0.2f, 1},
                                {0.9f, 0.7f, 0.5f, 1},
                                {0, 0, 0, 1},
                                {0.3f, 0.4f, 1.2f, 0},
                                {1, 0, 0},
                                {0, 0, -1},
                                0,
                                180};

// A local light in front of the triangle, its attenuation from the
// distance to each vertex; a spot light of the same kind, one vertex
// outside its cone; a dim directional light.
const HostLight kLocal = {{0.1f, 0.1f, 0.05f, 1},
                          {0.8f, 0.9f, 0.6f, 1},
                          {0.5f, 0.4f, 0.6f, 1},
                          {0.2f, 0.3f, -0.5f, 1},
                          {0.4f, 0.3f, 0.2f},
                          {0, 0, -1},
                          0,
                          180};
const HostLight kSpot = {{0.1f, 0.1f, 0.05f, 1},
                         {0.8f, 0.9f, 0.6f, 1},
                         {0.5f, 0.4f, 0.6f, 1},
                         {-0.2f, 0.1f, -0.4f, 1},
                         {0.4f, 0.3f, 0.2f},
                         {0.1f, -0.1f, -1},
                         3,
                         60};
const HostLight kDim = {{0.05f, 0.05f, 0.1f, 1},
                        {0.3f, 0.25f, 0.2f, 1},
                        {0.3f, 0.3f, 0.2f, 1},
                        {-0.2f, 0.3f, 1, 0},
                        {1, 0, 0},
                        {0, 0, -1},
                        0,
                        180};

class LitTriangleTest : public StagePairingTest {
  protected:
    // Draws case `c` on every device: each vertex's colour is GL's
    // lighting sum, clamped to [0, 1] and interpolated; with a separate
    // specular colour the two interpolated colours are added. The triangle
    // lies at eye depth -2 (an orthographic projection keeps its window
    // position); a back face is lit with the reversed normals and the back
    // material.
    void DrawLit(const LitCase& c) {
        SCOPED_TRACE(c.what);
        // One-sided lighting lights a back face as a front face.
        const bool back = (c.flags & kBackFace) != 0 && (c.flags & kTwoSided) != 0;
        // Unit normals; the last one faces away from the lights.
        const V3 normals[3] = {Normalised({0, 0, 1}), Normalised({0.6, -0.3, 0.74}),
                               Normalised({-0.3, -0.4, -0.866})};
        double lit[3][4], specular[3][4];
        bool leaves = false;
        for (int i = 0; i < 3; ++i) {
            HostMaterial m = back ? kBackMaterial : kMaterial;
            if (c.colorMaterial == GL_AMBIENT_AND_DIFFUSE || c.colorMaterial == GL_DIFFUSE) {
                std::copy(std::begin(kLitColours[i]), std::end(kLitColours[i]), m.diffuse.begin());
            }
            if (c.colorMaterial == GL_AMBIENT_AND_DIFFUSE) {
                std::copy(std::begin(kLitColours[i]), std::end(kLitColours[i]), m.ambient.begin());
            }
            const V3 p = {kTriangle[i][0], kTriangle[i][1], -2};
            const double sign = back ? -1 : 1;
            const V3 n = {sign * normals[i][0], sign * normals[i][1], sign * normals[i][2]};
            LightVertex(c.lights, m, kSceneAmbient, (c.flags & kLocalViewer) != 0,
                        (c.flags & kSeparateSpecular) != 0, p, n, lit[i], specular[i]);
            for (int k = 0; k < 4; ++k) {
                leaves = leaves || std::max(lit[i][k], specular[i][k]) > 1;
                if ((c.flags & kClampOff) != 0) continue;
                lit[i][k] = std::clamp(lit[i][k], 0.0, 1.0);
                specular[i][k] = std::clamp(specular[i][k], 0.0, 1.0);
            }
        }
        // The case is what it says: clamping only where it is the point.
        ASSERT_EQ(leaves, (c.flags & kClamped) != 0);
        float positions[3][2], normalArray[3][3];
        const bool clockwise = (c.flags & kBackFace) != 0;
        const int order[3] = {0, clockwise ? 2 : 1, clockwise ? 1 : 2};
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 2; ++k) positions[i][k] = kTriangle[order[i]][k];
            for (int k = 0; k < 3; ++k)
                normalArray[i][k] = static_cast<float>(normals[order[i]][k]);
        }
        float colours[3][4];
        for (int i = 0; i < 3; ++i) std::copy_n(kLitColours[order[i]], 4, colours[i]);
        auto setup = [&] {
            using Fv = void(GLenum, GLenum, const GLfloat*);
            using F = void(GLenum, GLenum, GLfloat);
            // Lights are placed in eye space; the triangle 2 units away.
            Gl<void(GLenum)>("glMatrixMode", GLenum{GL_PROJECTION});
            Gl<void(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>(
                "glOrtho", -1.0, 1.0, -1.0, 1.0, 1.0, 3.0);
            Gl<void(GLenum)>("glMatrixMode", GLenum{GL_MODELVIEW});
            for (size_t n = 0; n < c.lights.size(); ++n) {
                const HostLight& l = c.lights[n];
                const GLenum light = GLenum(GL_LIGHT0 + n);
                Gl<Fv>("glLightfv", light, GLenum{GL_AMBIENT}, l.ambient.data());
                Gl<Fv>("glLightfv", light, GLenum{GL_DIFFUSE}, l.diffuse.data());
                Gl<Fv>("glLightfv", light, GLenum{GL_SPECULAR}, l.specular.data());
                Gl<Fv>("glLightfv", light, GLenum{GL_POSITION}, l.position.data());
                Gl<F>("glLightf", light, GLenum{GL_CONSTANT_ATTENUATION}, l.attenuation[0]);
                Gl<F>("glLightf", light, GLenum{GL_LINEAR_ATTENUATION}, l.attenuation[1]);
                Gl<F>("glLightf", light, GLenum{GL_QUADRATIC_ATTENUATION}, l.attenuation[2]);
                Gl<Fv>("glLightfv", light, GLenum{GL_SPOT_DIRECTION}, l.spotDirection);
                Gl<F>("glLightf", light, GLenum{GL_SPOT_EXPONENT}, l.spotExponent);
                Gl<F>("glLightf", light, GLenum{GL_SPOT_CUTOFF}, l.spotCutoff);
                Gl<void(GLenum)>("glEnable", light);
            }
            Gl<void(GLfloat, GLfloat, GLfloat)>("glTranslatef", 0.0f, 0.0f, -2.0f);
            for (const auto& [face, m] : {std::pair{GLenum{GL_FRONT}, &kMaterial},
                                          std::pair{GLenum{GL_BACK}, &kBackMaterial}}) {
                Gl<Fv>("glMaterialfv", face, GLenum{GL_AMBIENT}, m->ambient.data());
                Gl<Fv>("glMaterialfv", face, GLenum{GL_DIFFUSE}, m->diffuse.data());
                Gl<Fv>("glMaterialfv", face, GLenum{GL_SPECULAR}, m->specular.data());
                Gl<Fv>("glMaterialfv", face, GLenum{GL_EMISSION}, m->emission.data());
                Gl<void(GLenum, GLenum, GLfloat)>("glMaterialf", face, GLenum{GL_SHININESS},
                                                  m->shininess);
            }
            using Model = void(GLenum, GLint);
            Gl<Model>("glLightModeli", GLenum{GL_LIGHT_MODEL_LOCAL_VIEWER},
                      GLint{(c.flags & kLocalViewer) != 0});
            Gl<Model>("glLightModeli", GLenum{GL_LIGHT_MODEL_TWO_SIDE},
                      GLint{(c.flags & kTwoSided) != 0});
            Gl<Model>("glLightModeli", GLenum{GL_LIGHT_MODEL_COLOR_CONTROL},
                      GLint((c.flags & kSeparateSpecular) != 0 ? GL_SEPARATE_SPECULAR_COLOR
                                                               : GL_SINGLE_COLOR));
            if (c.colorMaterial != 0) {
                Gl<void(GLenum, GLenum)>("glColorMaterial", GLenum{GL_FRONT_AND_BACK},
                                         c.colorMaterial);
                Gl<void(GLenum)>("glEnable", GLenum{GL_COLOR_MATERIAL});
            }
            if ((c.flags & kClampOff) != 0) {
                Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_VERTEX_COLOR},
                                         GLenum{GL_FALSE});
            }
            Gl<void(GLenum)>("glEnable", GLenum{GL_LIGHTING});
        };
        auto immediate = [&] {
            Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
            for (int i = 0; i < 3; ++i) {
                if (c.colorMaterial != 0) Colour(colours[i]);
                Gl<void(GLfloat, GLfloat, GLfloat)>("glNormal3f", normalArray[i][0],
                                                    normalArray[i][1], normalArray[i][2]);
                Gl<void(GLfloat, GLfloat)>("glVertex2f", positions[i][0], positions[i][1]);
            }
            Gl<void()>("glEnd");
        };
        auto arrays = [&] {
            using Pointer = void(GLint, GLenum, GLsizei, const void*);
            Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
            Gl<Pointer>("glVertexPointer", 2, GLenum{GL_FLOAT}, 0, positions);
            Gl<void(GLenum)>("glEnableClientState", GLenum{GL_NORMAL_ARRAY});
            Gl<void(GLenum, GLsizei, const void*)>("glNormalPointer", GLenum{GL_FLOAT}, 0,
                                                   normalArray);
            if (c.colorMaterial != 0) {
                Gl<void(GLenum)>("glEnableClientState", GLenum{GL_COLOR_ARRAY});
                Gl<Pointer>("glColorPointer", 4, GLenum{GL_FLOAT}, 0, colours);
            }
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        };
        ForEachDevice(setup,
                      (c.flags & kFromArrays) != 0 ? std::function<void()>(arrays)
                                                   : std::function<void()>(immediate),
                      [&](int col, int row) {
                          std::array<double, 4> out = Interpolated(win_, lit, col, row);
                          const std::array<double, 4> add = Interpolated(win_, specular, col, row);
                          for (int k = 0; k < 3; ++k) out[k] += add[k];
                          return out;
                      });
    }
};

TEST_F(LitTriangleTest, EachVertexTakesItsLightingSum) {
    const HostLight bright = {{0.3f, 0.3f, 0.3f, 1},
                              {1, 1, 0.9f, 1},
                              {0, 0, 0, 1},
                              {0.3f, 0.4f, 1.2f, 0},
                              {1, 0, 0},
                              {0, 0, -1},
                              0,
                              180};
    HostLight shiny = kDirectional;
    shiny.diffuse = {0.5f, 0.4f, 0.3f, 1};
    shiny.specular = {0.7f, 0.8f, 0.6f, 1};
    HostLight directionalSpot = shiny;
    directionalSpot.spotCutoff = 80;
    directionalSpot.spotExponent = 2;
    const LitCase cases[] = {
        {"a directional light, ambient and diffuse", {kDirectional}, 0, 0},
        {"drawn from arrays", {kDirectional}, kFromArrays, 0},
        {"a specular highlight", {shiny}, 0, 0},
        {"a local light with attenuation and a local viewer", {kLocal}, kLocalViewer, 0},
        {"a positional spot light", {kSpot}, 0, 0},
        {"a directional spot light", {directionalSpot}, 0, 0},
        {"two lights, separate specular colour", {shiny, kLocal}, kSeparateSpecular, 0},
        {"two lights, separate specular colour, from arrays",
         {kDim, kSpot},
         kSeparateSpecular | kFromArrays,
         0},
        {"a back face lit on one side", {kDim, kLocal}, kBackFace, 0},
        {"colour material", {kDim, kLocal}, 0, GL_AMBIENT_AND_DIFFUSE},
        {"colour material of the diffuse colour, from arrays", {shiny}, kFromArrays, GL_DIFFUSE},
        {"colours above 1 clamped at the vertex", {bright}, kClamped, 0},
        {"colours above 1 interpolated without the clamp", {bright}, kClamped | kClampOff, 0},
        {"colours above 1 clamped at the vertex, from arrays",
         {bright, shiny},
         kClamped | kSeparateSpecular | kFromArrays,
         0},
    };
    for (const LitCase& c : cases) ASSERT_NO_FATAL_FAILURE(DrawLit(c));
}

// The primary colour input of a lit draw reads the front colour's entry
// slot (after the position); with two-sided lighting its entry takes
// bit 6, which makes back faces read the back colour in the next slot.
TEST_F(LitTriangleTest, TwoSidedLightingSelectsTheBackColourSlot) {
    for (const GLint twoSided : {0, 1}) {
        SCOPED_TRACE("two-sided " + std::to_string(twoSided));
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        Gl<void(GLenum, GLint)>("glLightModeli", GLenum{GL_LIGHT_MODEL_TWO_SIDE}, twoSided);
        Gl<void(GLenum)>("glEnable", GLenum{GL_LIGHTING});
        Gl<void(GLenum)>("glEnable", GLenum{GL_LIGHT0});
        Gl<void()>("glFlush");
        const size_t first = simk_batch_count(fd_);
        Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
        for (const auto& v : kTriangle) Gl<void(GLfloat, GLfloat)>("glVertex2f", v[0], v[1]);
        Gl<void()>("glEnd");
        Gl<void()>("glFlush");
        ASSERT_EQ(simk_batch_count(fd_), first + 1);
        const simk_batch* b = simk_get_batch(fd_, first);
        const DecodedBatch batch = DecodeBatch(b->bytes, b->batch_len);
        const BatchCommand* setup = batch.Find("attribute-setup");
        ASSERT_NE(setup, nullptr) << batch.Summary();
        EXPECT_EQ(setup->Field(1, 22, 6), 1u);  // the primary colour alone
        EXPECT_EQ(setup->Field(2, 0, 16), twoSided != 0 ? 0x41u : 0x01u);
        CloseScreen();
    }
}

// A GLSL vertex shader's front and back colours are a pair of the vertex
// entry: with GL_VERTEX_PROGRAM_TWO_SIDE every colour input read from a
// front colour whose back colour the shader also writes takes bit 6 (back
// faces read the next slot); the slots stay the same, and a front colour
// without its back colour never takes the bit.
TEST_F(StagePairingTest, AGlslVertexShadersColourPairsSelectTheBackColourSlot) {
    const char* kPosition = "attribute vec4 position;\n";
    const struct {
        const char* name;
        std::string vertex;
        const char* fragment;  // null: fixed-function fragment processing
        uint32_t inputs;       // fragment inputs
        uint32_t pairs;        // inputs whose entry takes bit 6 with two sides
    } cases[] = {
        {"front and back colour, fixed-function fragments",
         std::string(kPosition) +
             "void main() { gl_FrontColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
             "  gl_BackColor = vec4(0.0, 0.0, 1.0, 1.0); gl_Position = position; }\n",
         nullptr, 1, 1},
        {"a front colour alone",
         std::string(kPosition) + "void main() { gl_FrontColor = vec4(1.0);\n"
                                  "  gl_Position = position; }\n",
         nullptr, 1, 0},
        {"both pairs into a fragment shader",
         std::string(kPosition) +
             "void main() { gl_FrontColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
             "  gl_BackColor = vec4(0.0, 1.0, 0.0, 1.0);\n"
             "  gl_FrontSecondaryColor = vec4(0.0, 0.0, 1.0, 1.0);\n"
             "  gl_BackSecondaryColor = vec4(1.0, 1.0, 0.0, 1.0); gl_Position = position; }\n",
         "void main() { gl_FragColor = gl_Color + gl_SecondaryColor; }\n", 2, 2},
        {"one pair and a secondary front colour alone",
         std::string(kPosition) +
             "void main() { gl_FrontColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
             "  gl_BackColor = vec4(0.0, 1.0, 0.0, 1.0);\n"
             "  gl_FrontSecondaryColor = vec4(0.0, 0.0, 1.0, 1.0); gl_Position = position; }\n",
         "void main() { gl_FragColor = gl_Color + gl_SecondaryColor; }\n", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> slots[2];
        for (const int twoSided : {0, 1}) {
            SCOPED_TRACE("two-sided " + std::to_string(twoSided));
            ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
            LinkedProgram({{GLenum{GL_VERTEX_SHADER}, c.vertex.c_str()},
                           {GLenum{GL_FRAGMENT_SHADER}, c.fragment}});
            if (twoSided != 0) Gl<void(GLenum)>("glEnable", GLenum{GL_VERTEX_PROGRAM_TWO_SIDE});
            Gl<void()>("glFlush");
            const size_t first = simk_batch_count(fd_);
            Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
            for (const auto& v : kTriangle) Gl<void(GLfloat, GLfloat)>("glVertex2f", v[0], v[1]);
            Gl<void()>("glEnd");
            Gl<void()>("glFlush");
            ASSERT_EQ(simk_batch_count(fd_), first + 1);
            const simk_batch* b = simk_get_batch(fd_, first);
            const DecodedBatch batch = DecodeBatch(b->bytes, b->batch_len);
            const BatchCommand* setup = batch.Find("attribute-setup");
            ASSERT_NE(setup, nullptr) << batch.Summary();
            ASSERT_EQ(setup->Field(1, 22, 6), c.inputs);
            uint32_t marked = 0;
            for (uint32_t i = 0; i < c.inputs; ++i) {
                const uint32_t entry = setup->Field(2 + i / 2, 16 * (i % 2), 16);
                EXPECT_LT(entry & 0xF000u, 0xF000u) << "input " << i << " reads a constant";
                if ((entry & 0x40u) != 0) ++marked;
                slots[twoSided].push_back(entry & ~0x40u);
            }
            EXPECT_EQ(marked, twoSided != 0 ? c.pairs : 0u);
            CloseScreen();
        }
        EXPECT_EQ(slots[0], slots[1]);
    }
}

// Two-sided lighting: a front face takes the front colour, a back face the
// back colour the attribute setup's paired entries select by facing.
TEST_F(LitTriangleTest, TwoSidedFrontAndBackFaces) {
    const LitCase cases[] = {
        {"two-sided lighting of a front face", {kDim, kSpot}, kTwoSided, 0},
        {"two-sided lighting of a back face", {kDim}, kTwoSided | kBackFace, 0},
    };
    for (const LitCase& c : cases) ASSERT_NO_FATAL_FAILURE(DrawLit(c));
}

// A GLSL vertex shader alone writes gl_FrontColor into the register the
// fixed-function fragment stage reads its primary colour from.
TEST_F(StagePairingTest, AGlslVertexShaderAloneColoursTheFixedFunctionFragments) {
    std::vector<float> vertices;
    for (int i = 0; i < 3; ++i) {
        vertices.insert(vertices.end(), {kTriangle[i][0], kTriangle[i][1], 0, 1});
        vertices.insert(vertices.end(), std::begin(kColours[i]), std::end(kColours[i]));
    }
    float swizzled[3][4];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) swizzled[i][c] = kColours[i][(c + 1) % 4];
    ForEachDevice(
        [&] {
            const GLuint program = OneShaderProgram(
                GL_VERTEX_SHADER,
                "attribute vec4 position;\nattribute vec4 colour;\n"
                "void main() { gl_FrontColor = colour.yzwx; gl_Position = position; }\n");
            ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, vertices));
        },
        [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3); },
        [&](int col, int row) { return Interpolated(win_, swizzled, col, row); });
}

// A GLSL vertex shader alone feeds fixed-function texturing: a 1 x 1
// texture in GL_MODULATE scales the interpolated colour by its texel.
TEST_F(StagePairingTest, AGlslVertexShaderAloneFeedsFixedFunctionTexturing) {
    std::vector<float> vertices;
    for (int i = 0; i < 3; ++i) {
        vertices.insert(vertices.end(), {kTriangle[i][0], kTriangle[i][1], 0, 1});
        vertices.insert(vertices.end(), std::begin(kColours[i]), std::end(kColours[i]));
    }
    const uint8_t texel[4] = {255, 128, 64, 192};
    float modulated[3][4];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) modulated[i][c] = kColours[i][c] * (texel[c] / 255.0f);
    ForEachDevice(
        [&] {
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 1, 1, 0, GLenum{GL_RGBA},
                GLenum{GL_UNSIGNED_BYTE}, texel);
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                            GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_MODULATE});
            Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
            const GLuint program =
                OneShaderProgram(GL_VERTEX_SHADER,
                                 "attribute vec4 position;\nattribute vec4 colour;\n"
                                 "void main() { gl_FrontColor = colour; gl_TexCoord[0] = "
                                 "vec4(0.5, 0.5, 0.0, 1.0); gl_Position = position; }\n");
            ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, vertices));
        },
        [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3); },
        [&](int col, int row) { return Interpolated(win_, modulated, col, row); });
}

// An OpenGL ES 1 point size array sizes each point through the generated
// vertex program: with distance attenuation (1, 0, 0) a point covers the
// square of its array size, in the current colour.
TEST_F(StagePairingTest, AnEs1PointSizeArraySizesEachPoint) {
    const std::vector<std::array<float, 2>> points = {
        {Ndc(6), Ndc(6)}, {Ndc(16.5), Ndc(20.5)}, {Ndc(25), Ndc(9)}};
    const float sizes[3] = {2, 3, 5};
    std::set<Pixel> covered;
    for (size_t i = 0; i < points.size(); ++i) {
        const std::set<Pixel> one =
            reference_raster::CoverPoint(ClipOf(points[i]), sizes[i], kWindow, kSize, kSize, true);
        covered.insert(one.begin(), one.end());
    }
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
    constexpr GLenum kPointSizeArray = 0x8B9C;  // GL_POINT_SIZE_ARRAY_OES
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        constexpr int kEs1 = 1;
        ASSERT_NO_FATAL_FAILURE(Bind(kEs1, {0, 1, 1, 1}));  // version 1.1
        const float attenuation[3] = {1, 0, 0};
        Gl<void(GLenum, const GLfloat*)>("glPointParameterfv",
                                         GLenum{GL_POINT_DISTANCE_ATTENUATION}, attenuation);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", colour[0], colour[1], colour[2],
                                                     colour[3]);
        Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
        Gl<void(GLenum)>("glEnableClientState", kPointSizeArray);
        Gl<void(GLenum, GLsizei, const void*)>("glPointSizePointerOES", GLenum{GL_FLOAT}, 0, sizes);
        // OpenGL ES 1 has no glBegin: the first draw is a point left of the
        // window.
        const float outside[3][2] = {{-3, 0}, {-3, 0}, {-3, 0}};
        using Pointer = void(GLint, GLenum, GLsizei, const void*);
        auto draw = [](const void* positions) {
            Gl<Pointer>("glVertexPointer", 2, GLenum{GL_FLOAT}, 0, positions);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 3);
        };
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(Drawn([&] { draw(outside); }, &before));
        ASSERT_NO_FATAL_FAILURE(Drawn([&] { draw(points.data()); }, &after));
        ExpectPixels(
            before, after, covered,
            [&](int, int) {
                return Rgba{Unorm8(colour[0]), Unorm8(colour[1]), Unorm8(colour[2]), 255};
            },
            1);
        CloseScreen();
    }
}

// A GLSL fragment shader alone reads gl_Color from the register the
// generated vertex program writes the vertex colour to.
TEST_F(StagePairingTest, AGlslFragmentShaderAloneReadsTheFixedFunctionVertexColour) {
    float swizzled[3][4];
    for (int i = 0; i < 3; ++i) {
        swizzled[i][0] = kColours[i][2];
        swizzled[i][1] = kColours[i][0];
        swizzled[i][2] = kColours[i][1];
        swizzled[i][3] = 1 - kColours[i][3];
    }
    ForEachDevice(
        [] {
            OneShaderProgram(GL_FRAGMENT_SHADER,
                             "void main() { gl_FragColor = vec4(gl_Color.zxy, 1.0 - gl_Color.w); "
                             "}\n");
        },
        BeginEnd([](int i) { Colour(kColours[i]); }),
        [&](int col, int row) { return Interpolated(win_, swizzled, col, row); });
}

// A fragment shader reading more gl_TexCoord sets than the vertex shader
// writes gets registers for the missing sets inside its array, which moves
// its later inputs above the vertex shader's registers of the same
// varyings: each input still reads what the vertex shader wrote. The
// missing sets are read only in branches the uniform index (0) never
// takes; their values are undefined. Per vertex the fragment colour is
// colour * 0.5 plus the constants the vertex shader writes, interpolated.
TEST_F(StagePairingTest, InputsAboveTexCoordSetsTheVertexShaderDoesNotWriteReadTheirOutputs) {
    const char* kHead = "attribute vec4 position;\nattribute vec4 colour;\n";
    const struct {
        const char* name;
        const char* vertex;    // main's body before the position
        const char* fragment;  // declarations and main
        float constant[4];     // what the fragment adds to colour * 0.5
    } cases[] = {
        {"the secondary colour beside set 0, set 2 read",
         "gl_FrontSecondaryColor = colour; gl_TexCoord[0] = vec4(0.25, 0.125, 0.0, 0.5);",
         "uniform int index;\n"
         "void main() { gl_FragColor = gl_SecondaryColor * 0.5 + gl_TexCoord[0];\n"
         "  if (index == 2) gl_FragColor = gl_TexCoord[2]; }\n",
         {0.25f, 0.125f, 0, 0.5f}},
        {"the secondary colour beside sets 0 and 4, sets 0-5 read",
         "gl_FrontSecondaryColor = colour; gl_TexCoord[0] = vec4(0.125, 0.0, 0.25, 0.0);\n"
         "  gl_TexCoord[4] = vec4(0.0, 0.25, 0.0, 0.25);",
         "uniform int index;\n"
         "void main() { gl_FragColor = gl_SecondaryColor * 0.5 + gl_TexCoord[0] + "
         "gl_TexCoord[4];\n"
         "  if (index == 1) gl_FragColor = gl_TexCoord[1];\n"
         "  if (index == 5) gl_FragColor = gl_TexCoord[5]; }\n",
         {0.125f, 0.25f, 0.25f, 0.25f}},
        {"a varying and the primary colour beside set 1, set 3 read",
         "gl_FrontColor = vec4(0.0, 0.125, 0.0, 0.25); v = colour;\n"
         "  gl_TexCoord[1] = vec4(0.25, 0.0, 0.125, 0.0);",
         "uniform int index;\nvarying vec4 v;\n"
         "void main() { gl_FragColor = v * 0.5 + gl_Color + gl_TexCoord[1];\n"
         "  if (index == 3) gl_FragColor = gl_TexCoord[3]; }\n",
         {0.25f, 0.125f, 0.125f, 0.25f}},
    };
    std::vector<float> vertices;
    for (int i = 0; i < 3; ++i) {
        vertices.insert(vertices.end(), {kTriangle[i][0], kTriangle[i][1], 0, 1});
        vertices.insert(vertices.end(), std::begin(kColours[i]), std::end(kColours[i]));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool varying = std::strstr(c.fragment, "varying") != nullptr;
        const std::string vertex = std::string(kHead) + (varying ? "varying vec4 v;\n" : "") +
                                   "void main() { " + c.vertex + "\n  gl_Position = position; }\n";
        float expected[3][4];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k) expected[i][k] = kColours[i][k] * 0.5f + c.constant[k];
        ForEachDevice(
            [&] {
                const GLuint program = LinkedProgram({{GLenum{GL_VERTEX_SHADER}, vertex.c_str()},
                                                      {GLenum{GL_FRAGMENT_SHADER}, c.fragment}});
                ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, vertices));
            },
            [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3); },
            [&](int col, int row) { return Interpolated(win_, expected, col, row); });
    }
}

// An ARB vertex program's colour and texture coordinate reach an ARB
// fragment program (the product of the two interpolated values) and the
// fixed-function fragment stage (the colour alone).
TEST_F(StagePairingTest, AnArbVertexProgramFeedsTheFragmentStage) {
    const float coordinates[3][4] = {{0.5f, 1, 1, 0.2f}, {1, 0.25f, 0.5f, 1}, {0.8f, 0.6f, 0, 1}};
    const char* const kVertexProgram =
        "!!ARBvp1.0\n"
        "MOV result.position, vertex.position;\n"
        "MOV result.color, vertex.color;\n"
        "MOV result.texcoord[1], vertex.texcoord[1];\n"
        "END\n";
    const struct {
        const char* fragment;  // null: fixed-function fragment processing
        bool product;
    } cases[] = {
        {"!!ARBfp1.0\nMUL result.color, fragment.color, fragment.texcoord[1];\nEND\n", true},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment != nullptr ? c.fragment : "fixed-function fragment");
        ForEachDevice(
            [&] {
                ASSERT_NO_FATAL_FAILURE(LoadArbProgram(GL_VERTEX_PROGRAM_ARB, kVertexProgram));
                if (c.fragment != nullptr) {
                    ASSERT_NO_FATAL_FAILURE(LoadArbProgram(GL_FRAGMENT_PROGRAM_ARB, c.fragment));
                }
            },
            BeginEnd([&](int i) {
                Colour(kColours[i]);
                Gl<void(GLenum, GLfloat, GLfloat, GLfloat, GLfloat)>(
                    "glMultiTexCoord4f", GLenum{GL_TEXTURE1}, coordinates[i][0], coordinates[i][1],
                    coordinates[i][2], coordinates[i][3]);
            }),
            [&](int col, int row) {
                std::array<double, 4> out = Interpolated(win_, kColours, col, row);
                if (!c.product) return out;
                const std::array<double, 4> t = Interpolated(win_, coordinates, col, row);
                for (int k = 0; k < 4; ++k) out[k] *= t[k];
                return out;
            });
    }
}

// Fixed-function vertex processing passes every texture coordinate a
// fragment program reads, whether or not texturing is enabled on its unit
// (none is here): an ARB fragment program draws the interpolated
// fragment.texcoord[n], a GLSL fragment shader gl_TexCoord[n]; the other
// sets carry different values, so a set passed in another's place shows.
TEST_F(StagePairingTest, FixedFunctionVerticesPassTheCoordinatesAFragmentProgramReads) {
    const float sets[3][3][4] = {
        {{0.5f, 1, 1, 0.2f}, {1, 0.25f, 0.5f, 1}, {0.8f, 0.6f, 0, 1}},
        {{0.2f, 0.4f, 0.9f, 0.6f}, {0.6f, 0.1f, 0.3f, 0.9f}, {1, 0.7f, 0.5f, 0.3f}},
        {{0.1f, 0.9f, 0.3f, 1}, {0.7f, 0.2f, 0.6f, 0.4f}, {0.3f, 0.5f, 1, 0.8f}},
    };
    const struct {
        const char* name;
        GLenum kind;  // GL_FRAGMENT_PROGRAM_ARB or GL_FRAGMENT_SHADER
        const char* text;
        int set;  // the coordinate set drawn
    } cases[] = {
        {"ARB program, texcoord[0]", GL_FRAGMENT_PROGRAM_ARB,
         "!!ARBfp1.0\nMOV result.color, fragment.texcoord[0];\nEND\n", 0},
        {"ARB program, texcoord[2]", GL_FRAGMENT_PROGRAM_ARB,
         "!!ARBfp1.0\nMOV result.color, fragment.texcoord[2];\nEND\n", 2},
        {"GLSL, gl_TexCoord[0]", GL_FRAGMENT_SHADER,
         "void main() { gl_FragColor = gl_TexCoord[0]; }\n", 0},
        {"GLSL, gl_TexCoord[1]", GL_FRAGMENT_SHADER,
         "void main() { gl_FragColor = gl_TexCoord[1]; }\n", 1},
        {"GLSL, gl_TexCoord[2]", GL_FRAGMENT_SHADER,
         "void main() { gl_FragColor = gl_TexCoord[2]; }\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForEachDevice(
            [&] {
                if (c.kind == GL_FRAGMENT_PROGRAM_ARB) {
                    ASSERT_NO_FATAL_FAILURE(LoadArbProgram(GL_FRAGMENT_PROGRAM_ARB, c.text));
                } else {
                    OneShaderProgram(GL_FRAGMENT_SHADER, c.text);
                }
            },
            BeginEnd([&](int i) {
                for (int set = 0; set < 3; ++set) {
                    const float* v = sets[set][i];
                    Gl<void(GLenum, GLfloat, GLfloat, GLfloat, GLfloat)>(
                        "glMultiTexCoord4f", GLenum(GL_TEXTURE0 + set), v[0], v[1], v[2], v[3]);
                }
            }),
            [&](int col, int row) { return Interpolated(win_, sets[c.set], col, row); });
    }
}

}  // namespace
