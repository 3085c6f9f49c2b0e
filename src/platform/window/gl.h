// Owning handles for GL objects and shader program building; GL calls go through epoxy.
#pragma once

#include "platform/base.h"
#include "base/result.h"

#include <epoxy/gl.h>

#include <string>
#include <utility>

namespace platform::detail
{

/// A GL object name that is deleted with its owner. Needs the owning context current when destroyed.
template <void (*Delete)(GLuint)> class GlName
{
public:
    GlName() = default;
    explicit GlName(GLuint id) : id_(id) {}
    GlName(GlName&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
    GlName& operator=(GlName&& o) noexcept
    {
        if (this != &o)
        {
            reset();
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;
    ~GlName() { reset(); }

    [[nodiscard]] GLuint id() const { return id_; }
    void reset()
    {
        if (id_)
            Delete(id_);
        id_ = 0;
    }

private:
    GLuint id_ = 0;
};

inline void delete_buffer(GLuint id) { glDeleteBuffers(1, &id); }
inline void delete_vertex_array(GLuint id) { glDeleteVertexArrays(1, &id); }
inline void delete_texture(GLuint id) { glDeleteTextures(1, &id); }
inline void delete_framebuffer(GLuint id) { glDeleteFramebuffers(1, &id); }
inline void delete_program(GLuint id) { glDeleteProgram(id); }

using GlBuffer = GlName<delete_buffer>;
using GlVertexArray = GlName<delete_vertex_array>;
using GlTexture = GlName<delete_texture>;
using GlFramebuffer = GlName<delete_framebuffer>;
using GlProgram = GlName<delete_program>;

[[nodiscard]] GlBuffer make_buffer();
[[nodiscard]] GlVertexArray make_vertex_array();
[[nodiscard]] GlTexture make_texture();
[[nodiscard]] GlFramebuffer make_framebuffer();

/// Compiles and links; the error names the program and carries the driver's log.
[[nodiscard]] Result<GlProgram> build_program(const char* name, const char* vertex_source, const char* fragment_source);

/// Uploads `bytes` into `buffer` bound at `target`, growing its storage (never shrinking) as needed.
void upload(GLenum target, GLuint buffer, const void* data, std::size_t bytes, std::size_t& capacity);

} // namespace platform::detail
