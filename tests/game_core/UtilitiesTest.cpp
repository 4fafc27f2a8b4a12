// Label fitting.
#include "CoreFixture.h"

#include "engine/scene/Label.h"
#include "game/core/GameApp.h"
#include "game/core/Utilities.h"

#include <cmath>

using namespace engine;
using coretest::CoreFixture;

namespace {

// Checks how fitLabelIntoRect shrinks a label in steps of 0.9 until its scaled size is within 5 %
// of the box, and when it leaves the label alone. Boxes for the shrinking tests are derived from
// the label's measured size, so the results do not hang on the metrics of the font. A label that
// was fitted also takes the box width as its wrap width.
class FitLabelTest : public CoreFixture {
protected:
    Label* label(const char* text, float scale = 1) {
        Label* l = Label::createWithBMFont(gameFont, text, TextHAlignment::Left, 0, Point());
        EXPECT_NE(l, nullptr);
        // The check is needed because EXPECT_NE reports a null label but lets the helper go on.
        if (l) l->setScale(scale);
        return l;
    }
};

TEST_F(FitLabelTest, TooWideLabelShrinksByPowersOfNineTenths) {
    Label* l = label("ABCDE");
    ASSERT_NE(l, nullptr);
    const Size content = l->getContentSize();
    ASSERT_GT(content.width, 0);
    const Size box(content.width / 2, 100);

    Utilities::fitLabelIntoRect(l, box, false);

    // The same float steps the fitting takes: the first power of 0.9 within 5 %.
    float expected = 1;
    int steps = 0;
    // Each product is computed in double and rounded back to float, so the rounding builds up step
    // by step as in the fitting.
    while (!(double(expected) * content.width <= box.width * 1.05)) {
        expected = float(double(expected) * 0.9);
        ++steps;
    }
    // Six steps are not enough: 0.9^6 = 0.531 is still above the limit of 0.525.
    EXPECT_EQ(steps, 7); // 0.9^7 = 0.478 is the first within 1.05 x 0.5
    EXPECT_FLOAT_EQ(l->getScale(), expected);
    EXPECT_LE(double(l->getScale()) * l->getContentSize().width, box.width * 1.05);
    EXPECT_EQ(l->getWidth(), box.width);
}

TEST_F(FitLabelTest, LabelThatFitsKeepsItsScaleAndWrapsAtTheBoxWidth) {
    Label* l = label("FIT ME", 0.8f);
    ASSERT_NE(l, nullptr);
    Utilities::fitLabelIntoRect(l, Size(300, 50), false);
    // Fitting starts from the label's current scale and never enlarges it to fill the box.
    EXPECT_FLOAT_EQ(l->getScale(), 0.8f);
    EXPECT_EQ(l->getWidth(), 300);
}

TEST_F(FitLabelTest, CasesThatLeaveTheLabelUnchanged) {
    struct Case {
        const char* name;
        const char* text;
        Size box;
        bool truncate;
    };
    // Scale 1.5 and wrap width 0 are the starting values, so these cases must return before either
    // is written. A box side of zero or less, a single character, and truncation each have that
    // effect.
    for (const Case& c : {Case{"one character wider than its box", "W", Size(5, 100), false},
                          Case{"box of width 0", "HELLO", Size(0, 100), false},
                          Case{"box of height 0", "HELLO", Size(10, 0), false},
                          Case{"negative box", "HELLO", Size(-10, 40), false},
                          Case{"truncate", "HELLO", Size(10, 40), true}}) {
        SCOPED_TRACE(c.name);
        Label* l = label(c.text, 1.5f);
        ASSERT_NE(l, nullptr);
        const Size before = l->getContentSize();
        Utilities::fitLabelIntoRect(l, c.box, c.truncate);
        EXPECT_EQ(l->getScale(), 1.5f);
        EXPECT_EQ(l->getWidth(), 0);
        EXPECT_EQ(l->getContentSize(), before);
    }
}

TEST_F(FitLabelTest, TheFirstTestCountsTheScaleOnce) {
    // Scaled to 0.75 the label is 1.2 times the box: it must shrink, not pass as fitting.
    Label* l = label("ABCDEFGHIJ", 0.75f);
    ASSERT_NE(l, nullptr);
    const float width = l->getContentSize().width;
    // With a width of 400 the label shows 300 wide and the box is 250, limit 262.5. Counting the
    // scale twice would give 225 and pass as fitting. Counted once, it shrinks to 270 and then to
    // 243.
    const Size box(width * 0.75f / 1.2f, 100);
    Utilities::fitLabelIntoRect(l, box, false);
    EXPECT_LT(l->getScale(), 0.75f);
    EXPECT_LE(double(l->getScale()) * width, box.width * 1.05);
}

TEST_F(FitLabelTest, TooTallLabelShrinksToo) {
    Label* l = label("AB");
    ASSERT_NE(l, nullptr);
    const float height = l->getContentSize().height;
    // A width of 1000 is meant to leave the height as the only limit.
    Utilities::fitLabelIntoRect(l, Size(1000, height / 3), false);
    EXPECT_LE(double(l->getScale()) * height, height / 3 * 1.05);
    // Dividing by 0.9 takes back the last step, which shows that the fitting stopped as soon as it
    // could: 0.9^10 = 0.349 is within 1.05 / 3 = 0.35, while 0.9^9 = 0.387 is not.
    EXPECT_GT(double(l->getScale()) / 0.9 * height, height / 3 * 1.05);
}

} // namespace
