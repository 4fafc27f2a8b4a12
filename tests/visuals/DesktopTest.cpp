// The desktop loop without a display: flags, scripts, scripted play in headless mode,
// scene dumps, in-memory screenshots and the lifecycle handlers.
#include "engine/platform/desktop/Desktop.h"
#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/base/AppInfo.h"
#include "engine/platform/desktop/DesktopOptions.h"
#include "engine/platform/desktop/SceneDump.h"
#include "engine/platform/desktop/Script.h"
#include "engine/render/Texture.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "tests/kit/Stage.h"
#include "tests/visuals/Fixtures.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

using namespace engine;
using engine::desktop::ScriptCommand;

// Feeds the parser one script with each kind of line, then a set of faulty lines. Comments and
// blank lines give no command but count as lines, and a carriage return before the line end is
// accepted.
TEST(DesktopScript, ParsesEveryCommandAndNamesTheBadLine) {
    std::vector<ScriptCommand> cmds;
    std::string error;
    ASSERT_TRUE(desktop::parseScript("# demo\n\ntouch 10 20.5\r\nwait 0.25\nshot my shot.png\ndump d.json\n"
                                     "background\nforeground\nquit\n",
                                     cmds, error))
        << error;
    // Nine lines, less the comment and the blank one, make seven commands.
    ASSERT_EQ(cmds.size(), 7u);
    EXPECT_EQ(cmds[0].kind, ScriptCommand::Kind::Touch);
    EXPECT_EQ(cmds[0].x, 10);
    EXPECT_EQ(cmds[0].y, 20.5f);
    // The touch is the first command but stands on the third line of the text; error messages need
    // the line in the text.
    EXPECT_EQ(cmds[0].line, 3);
    EXPECT_EQ(cmds[1].seconds, 0.25);
    // A file name runs to the end of the line, so it may contain spaces without quotes.
    EXPECT_EQ(cmds[2].file, "my shot.png");
    EXPECT_EQ(cmds[3].kind, ScriptCommand::Kind::Dump);
    EXPECT_EQ(cmds[6].kind, ScriptCommand::Kind::Quit);
    // Emptied before each new parse, so the checks hold whether the parser appends or replaces.
    cmds.clear();
    // Two points, then the number of frames the drag takes.
    ASSERT_TRUE(desktop::parseScript("drag 1 2 3.5 4 8\n", cmds, error)) << error;
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].kind, ScriptCommand::Kind::Drag);
    EXPECT_EQ(cmds[0].x, 1);
    EXPECT_EQ(cmds[0].toX, 3.5f);
    EXPECT_EQ(cmds[0].toY, 4);
    EXPECT_EQ(cmds[0].frames, 8);
    // Covers missing, malformed and surplus arguments, a negative wait and an unknown command. A
    // drag needs a whole number of frames of at least 1, so 0 and 2.5 are refused.
    for (const char* bad : {"touch 1", "touch a b", "wait", "wait -1", "wait soon", "shot", "jump 3",
                            "quit now", "drag 1 2 3 4", "drag 1 2 3 4 0", "drag 1 2 3 4 2.5"}) {
        cmds.clear();
        error.clear();
        EXPECT_FALSE(desktop::parseScript(std::string("wait 1\n") + bad + "\n", cmds, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

// Goes through values given after a space and after an equals sign, then through command lines
// that must be refused with a message the user can act on.
TEST(DesktopOptions, ReadsFlagsInBothFormsAndRefusesWhatItDoesNotKnow) {
    const char* argv[] = {"flipnook",  "--width",   "540",     "--height=960", "--headless", "--shot-at",
                          "1.5:a.png", "--shot-at", "0:b.png", "--script",     "s.txt",      "--unpaced"};
    desktop::Options o;
    std::string error;
    // The parser takes argv as main does, as char**, hence the cast on the constant strings.
    ASSERT_TRUE(desktop::parseOptions(int(std::size(argv)), const_cast<char**>(argv), o, error)) << error;
    EXPECT_EQ(o.width, 540);
    EXPECT_EQ(o.height, 960);
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.unpaced);
    EXPECT_EQ(o.script, "s.txt");
    // A repeated --shot-at adds a picture instead of replacing the last one. They keep the order
    // given, not the order in time: 1.5 comes before 0.
    ASSERT_EQ(o.shots.size(), 2u);
    EXPECT_EQ(o.shots[0].seconds, 1.5);
    EXPECT_EQ(o.shots[0].file, "a.png");
    // The host takes --lang off before the loop sees the arguments.
    const std::vector<std::pair<std::vector<const char*>, const char*>> bad = {
        {{"flipnook", "--width"}, "--width needs a value"},
        {{"flipnook", "--width", "wide"}, "\"wide\""},
        {{"flipnook", "--height=10"}, "--height must be"},
        {{"flipnook", "--shot-at", "soon.png"}, "SECONDS:FILE.png"},
        {{"flipnook", "--shot-at", "2:"}, "--shot-at"},
        {{"flipnook", "--quit-after", "-1"}, "--quit-after"},
        {{"flipnook", "--script="}, "--script needs a value"},
        {{"flipnook", "--resources", "/nonexistent-flipnook"}, "\"/nonexistent-flipnook\" does not exist"},
        {{"flipnook", "--writable-dir", "/etc/passwd"},
         "--writable-dir wants a folder; \"/etc/passwd\" is not one"},
        {{"flipnook", "--headless=yes"}, "--headless takes no value"},
        {{"flipnook", "--lang", "es"}, "unknown flag --lang"},
        {{"flipnook", "--fullscreen"}, "unknown flag --fullscreen (--help lists the flags)"},
        {{"flipnook", "-x"}, "unknown flag -x"},
        {{"flipnook", "extra.txt"}, "unexpected argument \"extra.txt\""}};
    // Each pair holds a command line and a piece of text its error must contain. A fresh Options
    // for each keeps one refused line from affecting the next.
    for (const auto& [args, message] : bad) {
        desktop::Options x;
        error.clear();
        EXPECT_FALSE(desktop::parseOptions(int(args.size()), const_cast<char**>(args.data()), x, error))
            << args[1];
        EXPECT_NE(error.find(message), std::string::npos) << args[1] << ": " << error;
    }
}

TEST(DesktopOptions, HelpNamesTheDataFolderOfTheApplicationItRunsFor) {
    // The application info is shared by the whole process. It is put back before the checks, so
    // that a failure here does not change other tests.
    const AppInfo before = appInfo();
    setAppInfo({"SampleMaker", "2"});
    const std::string help = desktop::flagHelp();
    setAppInfo(before);
    // The folder name is the application name in lower case: SampleMaker becomes samplemaker.
    EXPECT_NE(help.find("(default ~/.local/share/samplemaker)"), std::string::npos) << help;
    // No placeholder may be left in the text.
    EXPECT_EQ(help.find("<app>"), std::string::npos) << help;
}

// Treats the help text as a list of promises: the test reads the flags out of it and gives each to
// the real parser, so help and parser cannot drift apart on a flag the help shows.
TEST(DesktopOptions, HelpHasOneLinePerFlagAndEveryFlagParses) {
    std::istringstream lines(desktop::flagHelp());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // A tab separates the flag and its value kind from the description.
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        // The text after the tab has size - tab - 1 characters, so this asks for at least 10.
        EXPECT_GT(line.size(), tab + 10) << "a flag without a description: " << line;
        // The flag as the help shows it, with a value of the named kind, is accepted.
        std::istringstream words(line.substr(0, tab));
        std::string flag, kind;
        // For a flag without a value the second read fails and kind stays empty.
        words >> flag >> kind;
        // One acceptable value for each kind named in the help. A new kind needs an entry here, or
        // the test stops below with a message naming it.
        const std::map<std::string, std::string> samples = {{"N", "500"},
                                                            {"DIR", "/tmp"},
                                                            {"FILE", "x.txt"},
                                                            {"SECONDS", "2"},
                                                            {"SECONDS:FILE", "1:x.png"},
                                                            {"MODE", "software"}};
        std::vector<std::string> args = {"flipnook", flag};
        if (!kind.empty()) {
            ASSERT_TRUE(samples.count(kind)) << "no sample value for " << kind;
            args.push_back(samples.at(kind));
        }
        // The pointers refer to the strings in args, so they are collected after the last
        // push_back; growing args later could leave them dangling.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        desktop::Options o;
        std::string error;
        EXPECT_TRUE(desktop::parseOptions(int(argv.size()), argv.data(), o, error)) << line << ": " << error;
    }
    // A lower bound, so adding a flag does not break the test; it catches a help text that came
    // out empty or cut short.
    EXPECT_GE(count, 9);
}

namespace {

// A tiny game: a button that counts taps and a label, and the three handlers counted.
class TestApp : public Application {
public:
    // The tests read these after the run to see which handlers were called and how often.
    int launched = 0, background = 0, foreground = 0, taps = 0;
    bool applicationDidFinishLaunching() override {
        ++launched;
        Director* d = Director::instance();
        d->setDesignResolutionFixedWidth(Size(640, 1136));
        Scene* scene = Scene::create();
        // At z -1 the layer is drawn behind the button and label, and its colour is what the
        // screenshot test expects at the edge.
        scene->addChild(ColorLayer::create(Rgba(40, 90, 160, 255)), -1);
        Button* b = Button::create("up.png", "down.png");
        b->setPosition(100, 100);
        // The comparison adds 1 for an ended touch and 0 for other events, so one full tap counts
        // once.
        b->addTouchEventListener([this](Node*, TouchEventType t) { taps += t == TouchEventType::Ended; });
        // The last argument is the tag. findTag looks for 5 and 6 in the dump, so these numbers
        // must match the test.
        scene->addChild(b, 0, 5);
        Label* l = Label::createWithBMFont("m.fnt", "AB", TextHAlignment::Left);
        l->setPosition(320, 568);
        scene->addChild(l, 1, 6);
        d->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override {
        ++background;
        // Stopping here is what keeps the total time still during the background wait in the
        // script test.
        Director::instance()->stopAnimation();
    }
    void applicationWillEnterForeground() override {
        ++foreground;
        Director::instance()->startAnimation();
    }
};

// Gives each test a fresh Director and the pictures that TestApp needs. The Director is one shared
// object, so it is reset both before and after.
class Desktop : public ::testing::Test {
protected:
    fixtures::ResourceDir dir;
    void SetUp() override {
        Director::reset();
        // One plain yellow sheet holds both button frames, each 30 by 30, at x 0 and x 32.
        dir.writeSolidPng("sheet.png", 64, 32, Rgba(250, 200, 0, 255));
        dir.write("sheet.plist", R"(<plist><dict><key>frames</key><dict>
          <key>up.png</key><dict><key>rect</key><string>{{0,0},{30,30}}</string></dict>
          <key>down.png</key><dict><key>rect</key><string>{{32,0},{30,30}}</string></dict>
        </dict><key>meta</key><dict><key>image</key><string>sheet.png</string></dict></dict></plist>)");
        // Must be done before the app launches: up.png and down.png exist only as frames in this
        // sheet, not as files.
        ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("sheet.plist"));
        dir.writeSolidPng("m.png", 64, 64, Rgba(255, 255, 255, 255));
        // Both letters advance by 10, so the label "AB" is 20 wide, the size checked in the dump.
        dir.write("m.fnt", "common lineHeight=20 base=16 pages=1\npage id=0 file=\"m.png\"\n"
                           "char id=65 x=0 y=0 width=8 height=14 xoffset=1 yoffset=2 xadvance=10 page=0\n"
                           "char id=66 x=9 y=0 width=8 height=14 xoffset=1 yoffset=2 xadvance=10 page=0\n");
    }
    void TearDown() override { Director::reset(); }
    // Calls the desktop loop as a command line would, with the program name put in front. args is
    // a copy, so the pointers may refer to its strings until the call returns. The app is not
    // passed along; each test constructs one first.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "flipnook");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        return runDesktop(int(argv.size()), argv.data());
    }
};

// A file that cannot be opened gives an empty string, which the caller then sees as a parse or
// decode failure.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Depth first, the node itself before its children; null when no node has the tag. The result
// points into the parsed document, so that must outlive it. Each node object needs a tag and a
// children array.
const rapidjson::Value* findTag(const rapidjson::Value& node, int tag) {
    if (node["tag"].GetInt() == tag) return &node;
    for (const auto& child : node["children"].GetArray())
        if (const rapidjson::Value* found = findTag(child, tag)) return found;
    return nullptr;
}

} // namespace

TEST_F(Desktop, HeadlessScriptTouchesDumpsShootsAndQuits) {
    TestApp app;
    // Button at (100, 100) in a 640-wide design on a 320-wide frame.
    dir.write("play.txt", "wait 0.5\ntouch 100 100\nwait 0.1\ndump " + dir.file("tree.json") + "\nshot " +
                              dir.file("frame.png") +
                              "\nbackground\nwait 0.2\nforeground\nwait 1\nquit\nwait 5\n");
    const int rc = run({"--headless", "--width", "320", "--height", "568", "--script", dir.file("play.txt")});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(app.launched, 1);
    EXPECT_EQ(app.taps, 1);
    EXPECT_EQ(app.background, 1);
    EXPECT_EQ(app.foreground, 1);
    // 30 + 1 (the touch) + 6 + 12 + 60 frames: exactly one frame interval each.
    EXPECT_NEAR(Director::instance()->getTotalTime(), (30 + 1 + 6 + 60) / 60.0, 1e-3)
        << "time stands still in the background";

    rapidjson::Document tree;
    tree.Parse(readAll(dir.file("tree.json")).c_str());
    ASSERT_FALSE(tree.HasParseError());
    EXPECT_STREQ(tree["type"].GetString(), "Scene");
    const rapidjson::Value* button = findTag(tree, 5);
    const rapidjson::Value* label = findTag(tree, 6);
    ASSERT_TRUE(button && label);
    EXPECT_STREQ((*button)["type"].GetString(), "Button");
    EXPECT_STREQ((*label)["text"].GetString(), "AB");
    EXPECT_EQ((*label)["size"][0].GetDouble(), 20);
    // The button is 30 wide and centred on x 100, so its left edge is 100 - 15 = 85. This is in
    // design units; in the half-size frame it would be 42.5.
    EXPECT_EQ((*button)["bounds"][0].GetDouble(), 85);
    EXPECT_TRUE((*button)["visibleInTree"].GetBool());
    // The touch is over by the time of the dump, so the button shows its normal frame again.
    const rapidjson::Value* image = &(*button)["children"][0];
    EXPECT_STREQ((*image)["frame"].GetString(), "up.png");

    // The in-memory screenshot shows the background colour and the yellow button.
    Texture* shot = TextureCache::decode(
        [&] {
            // The file is read here and decoded from its bytes.
            const std::string b = readAll(dir.file("frame.png"));
            return std::vector<std::uint8_t>(b.begin(), b.end());
        }(),
        "frame.png");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->getPixelsWide(), 320);
    auto pixel = [&](int x, int y) {
        // Rows count from the top, 320 pixels each, 4 bytes a pixel. pixel(5, 5) starts at byte (5
        // * 320 + 5) * 4 = 6420.
        const auto* p = shot->pixels().data() + (std::size_t(y) * 320 + x) * 4;
        return Rgba(p[0], p[1], p[2], p[3]);
    };
    EXPECT_EQ(pixel(5, 5), Rgba(40, 90, 160, 255));
    // The 640-wide design is halved to 320, so design (100, 100) is 50 from the left and 50 from
    // the bottom. The picture counts from the top, which makes it row 518.
    EXPECT_EQ(pixel(50, 568 - 50), Rgba(250, 200, 0, 255)) << "the button at design (100, 100)";
}

// A thread plays the part of an outside program that sends a command, waits for its result and
// then sends the next. It shows that commands run as they arrive, not after the pipe closes.
TEST_F(Desktop, AScriptFromAPipeRunsCommandByCommand) {
    TestApp app;
    const std::string fifo = dir.file("commands");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bool sawDump = false;
    std::thread driver([&] {
        std::ofstream pipe(fifo); // waits for the game to open its end
        // endl also flushes; without that the commands would sit in the stream's buffer and the
        // wait below would time out.
        pipe << "wait 0.5\ndump " << dir.file("a.json") << std::endl;
        // Looks every 10 ms, up to 500 times, so a dump that never comes costs about 5 seconds
        // instead of hanging the test.
        for (int i = 0; i < 500 && !std::ifstream(dir.file("a.json")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sawDump = bool(std::ifstream(dir.file("a.json")));
        // The game waits for the next command without playing on meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pipe << "touch 100 100\nwait 0.25" << std::endl;
        pipe << "quit" << std::endl;
    });
    const int rc = run({"--headless", "--script", fifo});
    // Joined before sawDump is read, so the thread's write to it is finished and visible here.
    driver.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(sawDump) << "the dump is there before the next command is sent";
    EXPECT_EQ(app.taps, 1);
    // 46 frames: half a second, one for the touch and a quarter of a second. The 150 ms pause
    // between commands adds nothing, so game time follows the script and not the clock.
    EXPECT_NEAR(Director::instance()->getTotalTime(), (30 + 1 + 15) / 60.0, 1e-3);
}

// Lines from a pipe are read during play, so the error comes after the game has started. The exit
// code is then 1, while a faulty script file gives 2 before anything starts.
TEST_F(Desktop, ABadLineFromAPipeStopsTheGameWithExitCodeOne) {
    TestApp app;
    const std::string fifo = dir.file("commands");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread driver([&] {
        std::ofstream pipe(fifo);
        pipe << "wait 0.1\nteleport 3 4\n" << std::flush;
    });
    testing::internal::CaptureStderr();
    const int rc = run({"--headless", "--script", fifo});
    const std::string err = testing::internal::GetCapturedStderr();
    driver.join();
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find("line 2: unknown command \"teleport\""), std::string::npos) << err;
}

TEST_F(Desktop, ShotAtTakesAPictureAtAGivenTime) {
    TestApp app;
    // The picture is due at half of the run, so both times must be honoured: the file has to exist
    // and the total must still reach 0.5.
    const int rc = run({"--headless", "--shot-at", "0.25:" + dir.file("early.png"), "--quit-after", "0.5"});
    EXPECT_EQ(rc, 0);
    EXPECT_NE(TextureCache::instance().addImage(dir.file("early.png")), nullptr);
    EXPECT_NEAR(Director::instance()->getTotalTime(), 0.5, 1e-3);
}

// Four faulty command lines go through the same process and one capture of stderr, and the
// messages are checked together afterwards.
TEST_F(Desktop, BadInputGivesAClearErrorAndExitCodeTwo) {
    TestApp app;
    dir.write("bad.txt", "wait 1\nfly 3 4\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--headless", "--script", dir.file("bad.txt")}), 2);
    EXPECT_EQ(run({"--headless", "--script", dir.file("absent.txt")}), 2);
    EXPECT_EQ(run({"--width", "huge"}), 2);
    EXPECT_EQ(run({"--headless", "--frobnicate"}), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("line 2: unknown command \"fly\""), std::string::npos) << err;
    EXPECT_NE(err.find("absent.txt"), std::string::npos) << err;
    EXPECT_NE(err.find("--width"), std::string::npos) << err;
    EXPECT_NE(err.find("flipnook: unknown flag --frobnicate"), std::string::npos) << err;
    // Even the valid first line of the bad script is not played, as the whole file is checked
    // before launch.
    EXPECT_EQ(app.launched, 0) << "nothing starts on bad input";
}

TEST_F(Desktop, WithoutADisplayItSaysSoAndExitsWithTwo) {
    TestApp app;
    // The values are copied into strings because pointers from getenv may stop being valid once
    // the environment changes. A missing variable becomes an empty string, as a string cannot be
    // built from null.
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    std::string wayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
    std::string driver = getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Naming the X11 driver keeps SDL from choosing another one that would work without a display.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    testing::internal::CaptureStderr();
    const int rc = run({});
    const std::string err = testing::internal::GetCapturedStderr();
    // The environment belongs to the whole process, so it is put back before the checks.
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    if (!driver.empty())
        setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(rc, 2);
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    EXPECT_EQ(app.launched, 0);
}

namespace {
// A scene with a red square shown through a round stencil, on black. Both pictures are 200 by 200
// and centred on the clipping node at (320, 568), so only the disc's outline decides what is seen.
class ClipApp : public Application {
public:
    bool applicationDidFinishLaunching() override {
        Director* d = Director::instance();
        d->setDesignResolutionFixedWidth(Size(640, 1136));
        Scene* scene = Scene::create();
        scene->addChild(ColorLayer::create(Rgba(0, 0, 0, 255)), -1);
        ClippingNode* clip = ClippingNode::create(Sprite::create("disc.png"));
        // The disc's pixels have alpha 1 or 0, so a threshold of 0.5 separates them clearly.
        clip->setAlphaThreshold(0.5f);
        clip->addChild(Sprite::create("red.png"));
        clip->setPosition(320, 568);
        scene->addChild(clip);
        d->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};
} // namespace

TEST_F(Desktop, HeadlessScreenshotsClipRoundMasks) {
    dir.writePng("disc.png", 200, 200, [](int x, int y) {
        // Pixel indexes run from 0 to 199, so the middle is 99.5. The corner pixel has 2 * 99.5 *
        // 99.5 = 19800.5, above 10000, and is transparent.
        const float dx = float(x) - 99.5f, dy = float(y) - 99.5f;
        return Rgba(255, 255, 255, dx * dx + dy * dy <= 100 * 100 ? 255 : 0);
    });
    dir.writeSolidPng("red.png", 200, 200, Rgba(230, 30, 40, 255));
    ClipApp app;
    dir.write("shot.txt", "shot " + dir.file("clip.png") + "\nquit\n");
    // The frame has the size of the design, so design units and picture pixels match one to one.
    ASSERT_EQ(run({"--headless", "--width", "640", "--height", "1136", "--script", dir.file("shot.txt")}), 0);
    Texture* shot = TextureCache::instance().addImage(dir.file("clip.png"));
    ASSERT_NE(shot, nullptr);
    auto pixel = [&](int x, int y) {
        // Takes y upwards as the design does and turns it into a row from the top. y must be from
        // 1 to 1136: 0 would give row 1136, one past the last.
        const auto* p = shot->pixels().data() + (std::size_t(1136 - y) * 640 + x) * 4;
        return Rgba(p[0], p[1], p[2], p[3]);
    };
    EXPECT_EQ(pixel(320, 568), Rgba(230, 30, 40, 255));
    // 60 right and 60 up is about 85 from the centre, inside the radius of 100.
    EXPECT_EQ(pixel(320 + 60, 568 + 60), Rgba(230, 30, 40, 255));
    // 90 right and 90 up is still within the square, whose half side is 100, but about 127 from
    // the centre, so only the stencil can make it black.
    EXPECT_EQ(pixel(320 + 90, 568 + 90), Rgba(0, 0, 0, 255)) << "the square's corner is cut off";
    // The opposite corner is checked too, so a clip that is shifted to one side would not pass.
    EXPECT_EQ(pixel(320 - 90, 568 - 90), Rgba(0, 0, 0, 255));
}

TEST(SceneDump, EscapesTextAndListsTheStencil) {
    testkit::Stage stage;
    Node* n = Node::create();
    n->setName("say \"hi\"\n");
    stage.scene()->addChild(n, 3, 9);
    const std::string json = dumpNodeTree(stage.scene());
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    // A raw line break inside a JSON string is invalid, so this fails if the name was written
    // unescaped. The comparison below then shows that the quotes and the break come back
    // unchanged.
    ASSERT_FALSE(doc.HasParseError()) << json;
    EXPECT_STREQ(doc["children"][0]["name"].GetString(), "say \"hi\"\n");
    EXPECT_EQ(doc["children"][0]["z"].GetInt(), 3);
    // No node still gives a valid JSON text, with the line end at its close.
    EXPECT_EQ(dumpNodeTree(nullptr), "null\n");
}
