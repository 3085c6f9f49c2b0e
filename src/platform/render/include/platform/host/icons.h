// The icon atlas: small white silhouettes (weapons, coin, heart, shield, ...) drawn procedurally at start-up.
#pragma once

#include "platform/base.h"
#include "base/math.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

/// An icon in the atlas; value 0 is none.
struct IconId
{
    std::uint16_t value = 0;

    /// False for none.
    [[nodiscard]] bool valid() const { return value != 0; }
    friend constexpr bool operator==(IconId, IconId) = default;
};

/// Where an icon sits in the atlas texture, in texture coordinates with (0, 0) at the first row.
struct IconUv
{
    Vec2 uv0, uv1;
};

/// RGBA icons, white with coverage in alpha (premultiplied), so a draw colour tints them.
class IconAtlas
{
public:
    /// Draws every icon; `cell` is each icon's square size in pixels (clamped to [16, 256]).
    explicit IconAtlas(int cell = 64);

    /// The icon called `name` ("coin", "heart", "shield", "pistol", ...); none when there is no such icon. The game
    /// names these shapes in its own data (a weapon's icon, an image's icon in a scene).
    [[nodiscard]] IconId find(std::string_view name) const;
    /// Texture coordinates of `id`; the whole atlas for none.
    [[nodiscard]] IconUv uv(IconId id) const;
    /// Every icon's name, in id order (id 1 first).
    [[nodiscard]] std::span<const std::string> names() const { return names_; }

    /// Atlas size and the side of each icon's cell, pixels.
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] int cell() const { return cell_; }
    /// Row-major RGBA, top row first; width * height * 4 bytes.
    [[nodiscard]] std::span<const std::uint8_t> pixels() const { return pixels_; }

private:
    int cell_ = 64;
    int columns_ = 1;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::string> names_;
    std::vector<std::uint8_t> pixels_;
};

} // namespace platform
