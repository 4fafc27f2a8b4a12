"""The page's language: the first of the browser's languages that has texts; the options'
language row chooses another at once, and the page opened again keeps it from the
browser's storage; `?lang=` chooses for one visit, over the saved choice."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import chromium_path  # noqa: E402
from driver import MAIN, by_tags, child_by_tag, frames, screen, texts  # noqa: E402
from web_driver import WebSession, web_build_present  # noqa: E402

BUILD = os.environ.get("FLIPNOOK_BUILD_DIR", "build")
MAIN_MENU, CORNER_MENU, OPTIONS, FRAME, MENU, LANGUAGE_NEXT = 41, 43, 20, 1000, 2000, 2015
FAMILY = {"ar": "العائلة", "he": "משפחה", "en": "Family", "fr": "Famille"}


@unittest.skipUnless(web_build_present(), "no web build (bash scripts/web)")
@unittest.skipUnless(chromium_path(), "no chromium")
class PageLanguages(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="flipnook-web-lang-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def open(self, **options):
        game = WebSession(BUILD, self.home, **options)
        self.addCleanup(game.close)
        return game

    def family_caption(self, game):
        main = screen(game.dump(), MAIN)
        self.assertIsNotNone(main, "no main screen")
        return texts(child_by_tag(main, MAIN_MENU))[0]

    def test_browser_languages_then_the_options_then_lang(self):
        game = self.open(lang=None, browser_languages="sw,he,en")
        game.wait_dump(4.0)
        self.assertEqual(FAMILY["he"], self.family_caption(game), "the first browser language with texts")

        # The options' language row, one step on from Hebrew: Hindi, at once.
        corner = child_by_tag(screen(game.dump(), MAIN), CORNER_MENU)["children"]
        game.tap(next(i for i in corner if "configIcon.png" in frames(i)))
        root = game.wait_dump(0.5)
        game.tap(child_by_tag(by_tags(root, [17, 18, OPTIONS, FRAME, MENU]), LANGUAGE_NEXT))
        root = game.wait_dump(0.1)
        self.assertIn("हिन्दी", texts(by_tags(root, [17, 18, OPTIONS])), "the row names the new language")
        self.assertEqual("परिवार", self.family_caption(game), "the screen behind it in Hindi")
        game.close()

        # Opened again in the same browser: the saved choice, over the browser's languages.
        game = self.open(lang=None, browser_languages="sw,he,en")
        game.wait_dump(4.0)
        self.assertEqual("परिवार", self.family_caption(game))
        game.close()

        # ?lang=fr for this visit wins over the saved choice.
        game = self.open(lang="fr", browser_languages="sw,he,en")
        game.wait_dump(4.0)
        self.assertEqual(FAMILY["fr"], self.family_caption(game))

    def test_no_browser_language_with_texts_is_english(self):
        game = self.open(lang=None, browser_languages="sw,yo")
        game.wait_dump(4.0)
        self.assertEqual(FAMILY["en"], self.family_caption(game))


if __name__ == "__main__":
    unittest.main(verbosity=2)
