// GLSL sources of the renderer's programs: lit meshes, shadow depth, world effects and the interface.
#pragma once

namespace platform::detail
{

// Meshes come two ways through the same program: instanced (model matrix and colour per instance) and merged
// static geometry (already in world space, colour per vertex, the model attributes left at the identity).
inline constexpr const char* mesh_vertex_shader = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_model0;
layout(location = 4) in vec4 a_model1;
layout(location = 5) in vec4 a_model2;
layout(location = 6) in vec4 a_model3;
uniform mat4 u_view_projection;
uniform mat4 u_light_matrix;
uniform float u_normal_offset;
out vec3 v_world;
out vec3 v_normal;
out vec4 v_color;
out vec4 v_light;
void main()
{
    mat4 model = mat4(a_model0, a_model1, a_model2, a_model3);
    vec4 world = model * vec4(a_position, 1.0);
    mat3 m = mat3(model);
    // The cofactor matrix is the inverse transpose up to scale, so non-uniform scale keeps normals right.
    mat3 cof = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    float flip = dot(m[0], cof[0]) < 0.0 ? -1.0 : 1.0;
    vec3 n = normalize(cof * a_normal * flip + vec3(1e-9));
    v_world = world.xyz;
    v_normal = n;
    v_color = a_color;
    v_light = u_light_matrix * vec4(world.xyz + n * u_normal_offset, 1.0);
    gl_Position = u_view_projection * world;
}
)";

// Light is ambient, scaled from 0.55 for normals facing down to 1.0 facing up, plus direct light
// reduced by shadow. Points outside the map or beyond its far plane count as lit, so shadows end
// at its border instead of darkening the rest of the world. The small depth bias works with the
// normal offset against self-shadowing. Squaring the fog share makes it start gently: with fog
// from 50 to 100, a point at 75 has a share of 0.5 and takes 0.25 of the sky colour.
inline constexpr const char* mesh_fragment_shader = R"(#version 330 core
in vec3 v_world;
in vec3 v_normal;
in vec4 v_color;
in vec4 v_light;
uniform vec3 u_to_light;
uniform vec3 u_light_color;
uniform vec3 u_ambient;
uniform vec3 u_sky;
uniform vec3 u_camera;
uniform vec2 u_fog;
uniform float u_shadows;
uniform vec2 u_shadow_texel;
uniform sampler2DShadow u_shadow_map;
out vec4 o_color;
float lit_fraction()
{
    vec3 p = v_light.xyz / v_light.w * 0.5 + 0.5;
    if (u_shadows < 0.5 || p.x <= 0.0 || p.y <= 0.0 || p.x >= 1.0 || p.y >= 1.0 || p.z >= 1.0)
        return 1.0;
    // Four filtered taps half a texel apart: each compares a 2x2 block, so the edge is smoothed over 3x3 texels
    // for the price of four lookups.
    float sum = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        vec2 offset = (vec2(i & 1, i >> 1) - 0.5) * u_shadow_texel;
        sum += texture(u_shadow_map, vec3(p.xy + offset, p.z - 0.0015));
    }
    return sum * 0.25;
}
void main()
{
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing)
        n = -n;
    float direct = max(dot(n, u_to_light), 0.0);
    if (direct > 0.0)
        direct *= lit_fraction();
    // Sky light from above, less bounced light from below: shapes read even on the shadowed side.
    float hemi = mix(0.55, 1.0, n.y * 0.5 + 0.5);
    vec3 color = v_color.rgb * (u_ambient * hemi + u_light_color * direct);
    float fog = clamp((distance(v_world, u_camera) - u_fog.x) / max(u_fog.y - u_fog.x, 1e-3), 0.0, 1.0);
    o_color = vec4(mix(color, u_sky, fog * fog), 1.0);
}
)";

// Uses the same locations as the mesh shader, so the same vertex arrays serve both passes; the
// normals and colours they also supply are ignored. Static vertices are in world space and pass
// through an identity model matrix.
inline constexpr const char* shadow_vertex_shader = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 a_model0;
layout(location = 4) in vec4 a_model1;
layout(location = 5) in vec4 a_model2;
layout(location = 6) in vec4 a_model3;
uniform mat4 u_light_matrix;
void main()
{
    gl_Position = u_light_matrix * mat4(a_model0, a_model1, a_model2, a_model3) * vec4(a_position, 1.0);
}
)";

// Empty because only depth is wanted, and GL writes that without the shader's help.
inline constexpr const char* shadow_fragment_shader = R"(#version 330 core
void main() {}
)";

// Decals, lines and particles in one premultiplied-alpha batch; the shape picks the soft mask.
inline constexpr const char* effect_vertex_shader = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec3 a_uv_shape;
uniform mat4 u_view_projection;
out vec4 v_color;
out vec2 v_uv;
flat out float v_shape;
void main()
{
    v_color = a_color;
    v_uv = a_uv_shape.xy;
    v_shape = a_uv_shape.z;
    gl_Position = u_view_projection * vec4(a_position, 1.0);
}
)";

// Shape 0 is a band that is solid up to 0.55 from its middle line and gone at 1. Shape 1 is a
// round glow: halfway out, its strength is 0.5 to the power 1.4, about 0.38. Higher values give a
// blot whose two sine waves keep its edge between 0.53 and 0.91. The mask multiplies colour and
// alpha alike, as premultiplied blending requires.
inline constexpr const char* effect_fragment_shader = R"(#version 330 core
in vec4 v_color;
in vec2 v_uv;
flat in float v_shape;
out vec4 o_color;
void main()
{
    float a;
    float r = length(v_uv);
    if (v_shape < 0.5)
        a = 1.0 - smoothstep(0.55, 1.0, abs(v_uv.y));
    else if (v_shape < 1.5)
        a = pow(clamp(1.0 - r, 0.0, 1.0), 1.4);
    else
    {
        float angle = atan(v_uv.y, v_uv.x);
        float edge = 0.72 + 0.12 * sin(angle * 5.0) + 0.07 * sin(angle * 11.0 + 1.3);
        a = 1.0 - smoothstep(edge - 0.06, edge, r);
    }
    if (a <= 0.002)
        discard;
    o_color = v_color * a;
}
)";

// Maps pixels to clip space with y pointing up: on an 800 by 600 screen, (0, 0) goes to (-1, -1)
// and (400, 300) to the centre. This matches gl_FragCoord, which the clip test uses. The flat
// outputs are taken from a single vertex of each triangle, so all the vertices of a quad should
// carry the same values.
inline constexpr const char* ui_vertex_shader = R"(#version 330 core
layout(location = 0) in vec4 a_pos_uv;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec4 a_local_half;
layout(location = 3) in vec4 a_radius_mode_width_scale;
layout(location = 4) in vec4 a_outline;
layout(location = 5) in vec4 a_clip;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
out vec2 v_local;
flat out vec2 v_half;
flat out vec4 v_params;
flat out vec4 v_outline;
flat out vec4 v_clip;
void main()
{
    v_uv = a_pos_uv.zw;
    v_color = a_color;
    v_local = a_local_half.xy;
    v_half = a_local_half.zw;
    v_params = a_radius_mode_width_scale;
    v_outline = a_outline;
    v_clip = a_clip;
    gl_Position = vec4(a_pos_uv.xy / u_screen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Boxes use the signed distance to a rounded rectangle, negative inside. For a half size of (50,
// 20) and radius 8, the local point (50, 0) gives q = (8, -12) and d = 0, so it is half covered
// and the edge is smoothed over one pixel. Icons use only the texture's alpha and take their
// colour from the vertex. Glyph texels hold a distance with the outline at 128. Results are
// premultiplied. The clip test leaves out the upper edges, so touching clip areas never share a
// pixel.
inline constexpr const char* ui_fragment_shader = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
in vec2 v_local;
flat in vec2 v_half;
flat in vec4 v_params;
flat in vec4 v_outline;
flat in vec4 v_clip;
uniform sampler2D u_icons;
uniform sampler2D u_glyphs;
out vec4 o_color;
void main()
{
    vec2 p = gl_FragCoord.xy;
    if (p.x < v_clip.x || p.y < v_clip.y || p.x >= v_clip.z || p.y >= v_clip.w)
        discard;
    vec4 fill = vec4(v_color.rgb * v_color.a, v_color.a);
    float mode = v_params.y;
    if (mode < 0.5)
    {
        float r = v_params.x;
        vec2 q = abs(v_local) - v_half + r;
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
        o_color = fill * clamp(0.5 - d, 0.0, 1.0);
    }
    else if (mode < 1.5)
    {
        o_color = fill * texture(u_icons, v_uv).a;
    }
    else
    {
        // Distance to the glyph's outline in screen pixels, positive inside.
        float d = (texture(u_glyphs, v_uv).r - 128.0 / 255.0) * v_params.w;
        float inside = clamp(d + 0.5, 0.0, 1.0);
        vec4 glyph = fill * inside;
        if (v_params.z > 0.0)
        {
            // The ring lies around the glyph rather than under it, so a translucent label is as translucent as
            // its colours say instead of the fill and the ring stacking up where they meet.
            float ring = clamp(d + v_params.z + 0.5, 0.0, 1.0);
            glyph += vec4(v_outline.rgb * v_outline.a, v_outline.a) * max(ring - inside, 0.0);
        }
        o_color = glyph;
    }
    if (o_color.a <= 0.001)
        discard;
}
)";

} // namespace platform::detail
