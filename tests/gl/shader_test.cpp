// Shader loading and program assembly against a real GL 3.3 core context,
// in a hidden window on a private Xvfb.
#include "gl_context.h"
#include "scratch_dir.h"
#include "shader.h"

namespace {

using testing_support::ScratchDir;

// Feeds shader files from a scratch folder to loadShader and assembleShaderProgram, then compares
// what GL reports about the resulting objects with what was printed. GlContext supplies one
// context for the whole suite and a fresh capture of standard output for each test. That capture
// grows until it is cleared, so tests that loop over cases empty it before each call. GL state
// such as the current program and pending errors outlives a test, and a check that depends on it
// has to set it up first.
const char* const VALID_VERTEX = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
const char* const VALID_FRAGMENT =
    "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";

class ShaderGl : public GlContext {
protected:
    // Reads the log straight from GL, as an independent copy to hold against the printed one. GL
    // reports the length without the terminator, so the resize leaves exactly the text; a log
    // beyond the 65536-byte buffer would be cut.
    static std::string shaderLog(GLuint shader)
    {
        std::string log(1 << 16, '\0');
        GLsizei length = 0;
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &length, log.data());
        log.resize(static_cast<std::size_t>(length));
        return log;
    }

    ScratchDir dir;
};

TEST_F(ShaderGl, TheShippedPairLinksSilentlyAndIsMadeCurrent)
{
    dir.addShippedShaders();
    const GLuint program =
        assembleShaderProgram(dir.file("shaders/vertex.glsl"), dir.file("shaders/fragment.glsl"));
    EXPECT_EQ(output(), "");

    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // GL hands the name back as a signed integer, while program names are unsigned.
    EXPECT_EQ(static_cast<GLuint>(current), program);

    // Both shaders stay attached but are already flagged for deletion.
    GLuint shaders[4] = {};
    GLsizei count = 0;
    // There is room for four names although two are expected, so a surplus shader would show up in
    // count.
    glGetAttachedShaders(program, 4, &count, shaders);
    ASSERT_EQ(count, 2);
    for (GLsizei i = 0; i < count; ++i) {
        GLint flagged = 0;
        // A flagged shader can still be queried because GL keeps it alive while it is attached; it
        // goes away with the program.
        glGetShaderiv(shaders[i], GL_DELETE_STATUS, &flagged);
        EXPECT_EQ(flagged, GL_TRUE);
    }
}

TEST_F(ShaderGl, ShadersAreCreatedWithTheirOwnStage)
{
    dir.write("v.glsl", VALID_VERTEX);
    dir.write("f.glsl", VALID_FRAGMENT);
    const GLuint vertex = loadShader(dir.file("v.glsl"), ShaderStage::Vertex);
    const GLuint fragment = loadShader(dir.file("f.glsl"), ShaderStage::Fragment);
    // Zero is neither stage's enum value, so a query that writes nothing cannot pass.
    GLint type = 0;
    glGetShaderiv(vertex, GL_SHADER_TYPE, &type);
    EXPECT_EQ(type, GL_VERTEX_SHADER);
    glGetShaderiv(fragment, GL_SHADER_TYPE, &type);
    EXPECT_EQ(type, GL_FRAGMENT_SHADER);
    EXPECT_EQ(output(), "");
    glDeleteShader(vertex);
    glDeleteShader(fragment);
}

TEST_F(ShaderGl, ACompileFailureNamesTheStageAndPrintsTheWholeLog)
{
    // An undeclared name this long makes the compiler's log outgrow 511 bytes.
    const std::string name(700, 'q');
    // The rest of the source is valid in both stages, so the same file fails for the same reason
    // in each.
    const std::string broken = "#version 330 core\nvoid main() { " + name + " = 1.0; }\n";
    dir.write("broken.glsl", broken);
    for (const auto stage : {ShaderStage::Vertex, ShaderStage::Fragment}) {
        SCOPED_TRACE(stageWord(stage));
        // Drops the previous stage's message, since the output is compared as a whole below.
        captured.str("");
        const GLuint shader = loadShader(dir.file("broken.glsl"), stage);
        ASSERT_NE(shader, 0U) << "a failed shader is still returned";
        // Starts at the opposite of the expected value, so a query that fails and writes nothing
        // is noticed.
        GLint compiled = GL_TRUE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_EQ(compiled, GL_FALSE);

        const std::string log = shaderLog(shader);
        EXPECT_GT(log.size(), 511U);
        // The full 700-character name has to appear in one piece, so a shortened log fails even if
        // it is longer than 511 bytes.
        EXPECT_NE(log.find(name), std::string::npos);
        EXPECT_EQ(output(), "ERROR::SHADER::" + std::string(stageWord(stage)) +
                                "::COMPILATION_FAILED\n" + log + "\n");
        glDeleteShader(shader);
    }
}

TEST_F(ShaderGl, AnUnreadableFileIsReportedForItsStageAndGivesNoShader)
{
    // Writing a file inside it creates the folder sub, which the last case passes as a path: it
    // exists but cannot be read as a file.
    dir.write("sub/placeholder", "");
    struct Case {
        std::string path;
        ShaderStage stage;
        const char* message;
    };
    const Case cases[] = {
        {dir.file("missing.glsl"), ShaderStage::Vertex,
         "ERROR::SHADER::VERTEX::FILE_NOT_SUCCESFULLY_READ\n"},
        {dir.file("missing.glsl"), ShaderStage::Fragment,
         "ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ\n"},
        {dir.file("sub"), ShaderStage::Fragment,
         "ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ\n"},
    };
    for (const auto& c : cases) {
        captured.str("");
        // GL never gives a shader the name 0, so it can stand for no shader.
        EXPECT_EQ(loadShader(c.path, c.stage), 0U) << c.path;
        EXPECT_EQ(output(), c.message) << c.path;
    }
}

TEST_F(ShaderGl, ALinkFailureIsReportedWithItsLogAndTheProgramIsStillPutToUse)
{
    // Both compile; the vertex stage has no main, so only linking can fail.
    dir.write("v.glsl", "#version 330 core\nvoid helper() {}\n");
    dir.write("f.glsl", VALID_FRAGMENT);
    // Empties GL's pending errors, since glGetError returns one at a time and an older one would
    // be taken for the result of the call below. The body is empty because the condition does the
    // work.
    while (glGetError() != GL_NO_ERROR) {
    }
    const GLuint program = assembleShaderProgram(dir.file("v.glsl"), dir.file("f.glsl"));
    // GL refuses to use an unlinked program, and says so: the request was made.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));

    GLint linked = GL_TRUE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_FALSE);
    std::string log(1 << 16, '\0');
    GLsizei length = 0;
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &length, log.data());
    log.resize(static_cast<std::size_t>(length));
    // Without this, a heading followed by an empty log would also satisfy the comparison below.
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(output(), "ERROR::SHADER::PROGRAM::LINKING_FAILED\n" + log + "\n");
}

TEST_F(ShaderGl, MissingFilesAreReportedInOrderAndTheEmptyLinkFailsToo)
{
    // The returned program is not needed; the test is about the messages. A missing vertex file
    // must not keep the fragment file from being tried.
    assembleShaderProgram(dir.file("none/vertex.glsl"), dir.file("none/fragment.glsl"));
    const std::string out = output();
    // Only the beginning is compared, because the link log that follows is the driver's own text.
    EXPECT_EQ(out.rfind("ERROR::SHADER::VERTEX::FILE_NOT_SUCCESFULLY_READ\n"
                        "ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ\n"
                        "ERROR::SHADER::PROGRAM::LINKING_FAILED\n",
                        0),
              0U)
        << out;
}

}  // namespace
