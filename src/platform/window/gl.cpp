// GL object creation, shader compilation with readable errors, and growing buffer uploads.
#include "gl.h"

#include <algorithm>
#include <vector>

namespace platform::detail
{

// Creates GL objects and returns them in owning handles, while shaders stay raw names that are
// deleted by hand. build_program() runs compile() for each stage and then links, turning a failure
// at either step into an Error that carries the text from info_log(). upload() refills a buffer
// whose capacity the caller keeps between calls. All of it needs a current GL context.
GlBuffer make_buffer()
{
    GLuint id = 0;
    glGenBuffers(1, &id);
    return GlBuffer(id);
}

GlVertexArray make_vertex_array()
{
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    return GlVertexArray(id);
}

GlTexture make_texture()
{
    GLuint id = 0;
    glGenTextures(1, &id);
    return GlTexture(id);
}

GlFramebuffer make_framebuffer()
{
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    return GlFramebuffer(id);
}

namespace
{

std::string info_log(GLuint object, bool is_program)
{
    GLint length = 0;
    if (is_program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL reports length 0 when there is no log; one zeroed byte at least keeps text.data() a valid
    // empty string.
    std::vector<char> text(std::size_t(std::max(length, 1)), '\0');
    if (is_program)
        glGetProgramInfoLog(object, GLsizei(text.size()), nullptr, text.data());
    else
        glGetShaderInfoLog(object, GLsizei(text.size()), nullptr, text.data());
    return std::string(text.data());
}

Result<GLuint> compile(const char* program, GLenum stage, const char* source)
{
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        // The log has to be read before the shader is deleted. On success the caller owns the
        // returned name.
        std::string log = info_log(shader, false);
        glDeleteShader(shader);
        return Error{"renderer", program,
                     std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                         " shader does not compile: " + log};
    }
    return shader;
}

} // namespace

Result<GlProgram> build_program(const char* name, const char* vertex_source, const char* fragment_source)
{
    auto vs = compile(name, GL_VERTEX_SHADER, vertex_source);
    if (!vs)
        return vs.error();
    auto fs = compile(name, GL_FRAGMENT_SHADER, fragment_source);
    if (!fs)
    {
        // No handle owns the vertex shader, so this early return must free it.
        glDeleteShader(*vs);
        return fs.error();
    }
    GlProgram program(glCreateProgram());
    glAttachShader(program.id(), *vs);
    glAttachShader(program.id(), *fs);
    glLinkProgram(program.id());
    // Deleting an attached shader only marks it; GL keeps it until the program lets go, so this is
    // right whether or not linking succeeded.
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program.id(), GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
        return Error{"renderer", name, "program does not link: " + info_log(program.id(), true)};
    return program;
}

void upload(GLenum target, GLuint buffer, const void* data, std::size_t bytes, std::size_t& capacity)
{
    glBindBuffer(target, buffer);
    // Capacity at least doubles when it grows, so slowly rising sizes seldom change it: from 1000,
    // a request for 1200 gives 2000 and one for 5000 gives 5000. The caller must keep a separate
    // capacity for each buffer.
    if (bytes > capacity)
        capacity = std::max(bytes, capacity * 2);
    // Orphaning lets the driver hand out fresh storage instead of waiting for the last frame's draws.
    glBufferData(target, GLsizeiptr(capacity), nullptr, GL_DYNAMIC_DRAW);
    if (bytes)
        glBufferSubData(target, 0, GLsizeiptr(bytes), data);
}

} // namespace platform::detail
