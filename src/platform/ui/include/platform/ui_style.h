// The interface's look in one data file (assets/ui/style.json): a palette, spacing, corner radii and type sizes,
// and named classes that UI objects take their colours, shapes and text sizes from.
#pragma once

#include "platform/base.h"
#include "base/math.h"
#include "platform/scene.h"
#include "platform/draw_types.h"
#include "platform/ui.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

/// What one class sets; every value is optional and leaves the object's own value when absent.
struct UiStyleClass
{
    // On the object's UiImage.
    std::optional<Color> image_color;
    std::optional<UiShape> shape;
    std::optional<float> corner_radius;
    std::optional<std::string> icon;
    // On its UiLabel.
    std::optional<Color> text_color;
    std::optional<float> font_size;
    std::optional<bool> bold;
    std::optional<TextAlign> align;
    std::optional<Color> outline_color;
    std::optional<float> outline_width;
    // On its UiButton.
    std::optional<Color> normal_color, hover_color, pressed_color;
    // On its UiVerticalList.
    std::optional<float> list_spacing, list_padding;
    /// Classes for children by relative path ("label" on a button), applied after this one.
    std::vector<std::pair<std::string, std::string>> children;
};

/// The style file of the interface, read once on first use. Put one on the root of the interface (the controller's
/// object); UiStyle components below it, or anywhere in the World, find it.
class UiTheme : public Component
{
public:
    /// The file below the assets folder.
    std::string file = "ui/style.json";

    /// Reads the file, which also gives the Ui its text and touch minimums ("readable").
    void on_create() override;

    /// The class called `name`, reading the file on first call; nullptr when there is no such class. A missing or
    /// malformed file is reported once as a content error naming the file and the place in it.
    const UiStyleClass* find(std::string_view name);
    /// A palette colour by name; none when unknown (or the file is bad).
    std::optional<Color> palette(std::string_view name);

private:
    bool load();

    bool loaded_ = false;
    bool ok_ = false;
    std::map<std::string, Color, std::less<>> palette_;
    std::map<std::string, UiStyleClass, std::less<>> classes_;
};

/// Gives its object (and the children its class names) the look of a class of the theme when it is created.
/// Without a theme in the World it does nothing, so templates still load in tests that have no interface.
class UiStyle : public Component
{
public:
    void on_create() override;

    /// The class name, e.g. "button.primary".
    std::string style_class;
};

/// Labels under this object are drawn with its image's alpha too, so a fading backdrop takes its captions along
/// (the loading splash fades only images).
class UiFadeGroup : public Component
{
};

/// Applies `c` to the UI components of `object`, then its child classes from `theme` to the named children;
/// unknown child paths or classes are logged and skipped.
void apply_style(SceneObject& object, const UiStyleClass& c, UiTheme& theme);

} // namespace platform
