#pragma once
// Text. Bitmap-font labels (a .fnt and its page image) and TrueType labels share one
// class; the content size always follows the laid-out glyphs, at once after any change.
#include "engine/font/TextShaper.h"
#include "engine/scene/Node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Renderer;

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

class Label : public Node {
public:
    // `maxLineWidth` 0: no wrapping. `imageOffset` shifts the glyphs in the page image.
    static Label* createWithBMFont(const std::string& fntFile, const std::string& text,
                                   TextHAlignment alignment = TextHAlignment::Left, float maxLineWidth = 0,
                                   Point imageOffset = Point());
    // `dimensions` (0, 0): automatic size; a width wraps at word boundaries.
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                Size dimensions = Size(), TextHAlignment h = TextHAlignment::Left,
                                TextVAlignment v = TextVAlignment::Top);

    // The language of the game's texts (BCP 47: "ar", "ja", "pt-BR"): labels made from now
    // on take its direction (right to left for Arabic, Hebrew, Persian, Urdu, Yiddish), and
    // shaped text its letter forms.
    static void setDefaultLanguage(const std::string& language);
    static const std::string& defaultLanguage();
    static TextDirection defaultDirection();
    // Right to left: text aligned Left starts at the right edge (and Right at the left);
    // Auto: each paragraph's first strong letter sets its order, the alignment stays.
    void setDirection(TextDirection direction);
    TextDirection getDirection() const { return direction_; }

    void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    // One line no wider than `width` (before scale; 0: off, the default): line breaks show
    // as spaces, and a longer text is cut between characters and ends in an ellipsis.
    // getString() keeps the whole text; getShownString() is what is drawn.
    void setOneLine(float width);
    float getOneLineWidth() const { return oneLineWidth_; }
    const std::string& getShownString() const;
    static constexpr char32_t kEllipsis = U'\u2026';
    void setAlignment(TextHAlignment h);
    void setAlignment(TextHAlignment h, TextVAlignment v);
    TextHAlignment getHorizontalAlignment() const { return hAlign_; }
    // Layout width (wrap) and height (0: automatic).
    void setWidth(float width);
    void setHeight(float height);
    void setDimensions(float width, float height);
    float getWidth() const { return layoutWidth_; }
    void setMaxLineWidth(float width) { setWidth(width); }
    void setLineHeight(float height);
    float getLineHeight() const;
    // A copy of the text in `color` drawn under it at `offset`; blur is accepted, 0 only.
    void enableShadow(Rgba color = Rgba(0, 0, 0, 128), Size offset = Size(2, -2), int blurRadius = 0);
    void disableShadow();
    bool isShadowEnabled() const { return shadow_; }
    Rgba getShadowColor() const { return shadowColor_; }
    Size getShadowOffset() const { return shadowOffset_; }
    void setTextColor(Rgba color);
    bool isBitmapFont() const { return bitmap_; }
    const std::string& getFontFile() const { return fontFile_; }
    // Number of laid-out lines.
    int getLineCount() const;
    // Every glyph as laid out, in visual order, line by line: the font's glyph number
    // (shaped text) or code point, and its pen position on the baseline in local units.
    struct PlacedGlyph {
        std::uint32_t glyph = 0;
        bool shaped = false;
        bool fallback = false; // drawn from a stand-in font
        float x = 0, baseline = 0;
    };
    std::vector<PlacedGlyph> placedGlyphs() const;

    void draw(Renderer& renderer, const Transform& world) override;
    const char* typeName() const override { return "Label"; }

    struct Layout; // glyph quads, built by the font back end

protected:
    Label();
    ~Label() override;
    void relayout();
    // Lays `source` out (text_, or the shortened text of a one-line label).
    void layOut(const std::string& source);
    void fitOnOneLine();

    std::string text_;
    std::string fontFile_;
    float fontSize_ = 0;
    bool bitmap_ = true;
    TextHAlignment hAlign_ = TextHAlignment::Left;
    TextVAlignment vAlign_ = TextVAlignment::Top;
    TextDirection direction_;
    float layoutWidth_ = 0, layoutHeight_ = 0;
    float lineHeight_ = 0; // 0: the font's
    float oneLineWidth_ = 0;
    std::string shownText_; // the shortened text of a one-line label
    Point imageOffset_;
    bool shadow_ = false;
    Rgba shadowColor_;
    Size shadowOffset_;
    Rgba textColor_{255, 255, 255, 255};
    std::unique_ptr<Layout> layout_;
};

} // namespace engine
