"""End to end through the real desktop host and JVM: the family mode played together. The
players' choice in the difficulty options, a two-player game with turns passing on a miss
and kept on a pair, and a game against the computer played to the end, with the winners
celebrated and the scores shown until the fresh deal."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import (PlayerHome, BOARD, HOLDER, MAIN, LayoutChecks, by_tags, card_at,  # noqa: E402
                    cards_of, child_by_tag, face_up, frames, marked, overlap, screen)

STRIP, FIRST_BADGE, COUNT, HALO = 60, 61, 2, 3
OPTIONS, FRAME, SHELF, PLAYERS_MENU = 20, 1000, 3000, 2100
TWO_PLAYERS, COMPUTER_CLEVER = 2, 6


def badges(board):
    strip = child_by_tag(board, STRIP)
    return [n for n in strip["children"] if n.get("tag", 0) >= FIRST_BADGE] if strip else []


def scores(board):
    return [int(child_by_tag(b, COUNT)["text"]) for b in badges(board)]


def current_seat(board):
    lit = [i for i, b in enumerate(badges(board)) if child_by_tag(b, HALO)["visible"]]
    return lit[0] if len(lit) == 1 else None


def in_play(board):
    """Cards still on the board, face down, by picture."""
    return {picture: [c for c in group if not face_up(c)] for picture, group in cards_of(board).items()
            if any(not face_up(c) for c in group)}


def cards_of_up(board):
    """Cards face up and not yet cleared (the move being played)."""
    return [c for group in cards_of(board).values() if not all(face_up(g) for g in group)
            for c in group if face_up(c)]


class PlayTogetherEndToEnd(PlayerHome, unittest.TestCase, LayoutChecks):
    def open_options(self, game):
        root = game.wait_dump(4.0)  # splash, then the main screen at 3 s
        game.tap(by_tags(root, [HOLDER, MAIN, 41])["children"][0])  # family mode
        root = game.wait_dump(2.0)
        game.tap(child_by_tag(by_tags(root, [HOLDER, MAIN, 44]), 0))  # animals
        return game.wait_dump(0.5)

    def choose(self, game, players, difficulty, shot=None):
        """In the open difficulty options: a players choice and a difficulty, then start."""
        root = game.dump()
        shelf = by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, SHELF])
        menu = child_by_tag(shelf, PLAYERS_MENU)
        game.tap(child_by_tag(menu, PLAYERS_MENU + players))
        difficulties = by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, 2000])
        game.tap(child_by_tag(difficulties, 2000 + difficulty))
        root = game.wait_dump(0.2)
        menu = by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, SHELF, PLAYERS_MENU])
        self.assertEqual([PLAYERS_MENU + players], [i["tag"] for i in menu["children"] if marked(i)])
        if shot:
            game.shot(shot)
        game.tap(by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, 2000])["children"][-1])  # start
        board = screen(game.wait_dump(0.5), BOARD)
        self.assertIsNotNone(board, "a board after start")
        return board

    def play(self, game, a, b, wait=0.4):
        game.tap(a)
        game.tap(b)
        return screen(game.wait_dump(wait), BOARD)

    def test_two_players_take_turns_to_the_end(self):
        game = self.start()
        root = self.open_options(game)
        shelf = by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME, SHELF])
        self.assertIsNotNone(shelf, "the players' shelf under the difficulty panel")
        menu = child_by_tag(shelf, PLAYERS_MENU)
        self.assertEqual(list(range(2101, 2108)), [i["tag"] for i in menu["children"]])
        self.assertEqual([2101], [i["tag"] for i in menu["children"] if marked(i)], "one player by default")
        self.assertOnScreen(root, shelf, "players' shelf")
        self.assertApart(menu["children"], "players choices")
        frame = by_tags(root, [HOLDER, MAIN, OPTIONS, FRAME])
        start = by_tags(frame, [2000])["children"][-1]
        self.assertApart([shelf, start], "shelf and start button", slack=0)
        game.shot("29-players-choice.png")

        board = self.choose(game, TWO_PLAYERS, 2, shot="30-two-players-chosen.png")
        self.assertEqual([0, 0], scores(board))
        self.assertEqual(0, current_seat(board), "the first player opens")
        cards = [n for n in board["children"] if n.get("type") == "Card"]
        strip = child_by_tag(board, STRIP)
        self.assertOnScreen(root, strip, "players' strip")
        self.assertApart(badges(board), "badges")
        for card in cards:
            self.assertFalse(overlap(card, strip), "the strip leaves the cards free")
        kids = [f for b in badges(board) for f in frames(b) if f.startswith("kid0")]
        self.assertEqual(2, len(set(kids)), "a different child for each player")
        game.shot("31-two-players-board.png")

        groups = list(in_play(board).values())
        board = self.play(game, *groups[0])
        self.assertEqual([1, 0], scores(board), "a pair for the first player")
        self.assertEqual(0, current_seat(board), "a pair keeps the turn")

        # A miss: the turn passes only once both cards are down again.
        miss = (groups[1][0], groups[2][0])
        board = self.play(game, *miss, wait=0.3)
        self.assertEqual(0, current_seat(board))
        game.tap(groups[3][0])  # nobody plays while the missed cards turn back
        board = screen(game.wait_dump(0.6), BOARD)
        self.assertFalse(face_up(card_at(board, groups[3][0])), "a touch while the turn passes is ignored")
        self.assertFalse(face_up(card_at(board, miss[0])) or face_up(card_at(board, miss[1])))
        self.assertEqual(1, current_seat(board), "the second player's turn")
        game.shot("32-second-players-turn.png")

        # The second player clears two pairs, then misses; the first clears the rest.
        for group in groups[1:3]:
            board = self.play(game, *group)
        self.assertEqual([1, 2], scores(board))
        self.assertEqual(1, current_seat(board))
        board = self.play(game, groups[3][0], groups[4][0], wait=1.0)
        self.assertEqual(0, current_seat(board))
        for group in groups[3:-1]:
            board = self.play(game, *group)
        self.assertEqual([5, 2], scores(board))
        board = self.play(game, *groups[-1], wait=0.7)
        self.assertEqual([6, 2], scores(board), "the scores stay until the fresh deal")
        winner, other = badges(board)
        self.assertIn("star.png", frames(winner), "the winner's star")
        self.assertNotIn("star.png", frames(other))
        flying = [n for n in board["children"] if n.get("frame", "").startswith("kid0")]
        self.assertEqual(3, len(flying), "the usual celebration")
        game.shot("33-two-players-winner.png")

        board = screen(game.wait_dump(2.2), BOARD)  # normal board: a fresh deal 2.75 s after
        self.assertEqual([0, 0], scores(board))
        self.assertEqual(0, current_seat(board))
        self.assertEqual(8, len(in_play(board)), "a fresh normal board")
        self.assertEqual(0, game.quit(), game.log())
        self.assertEqual(TWO_PLAYERS, self.stored_settings()["players"], "the choice is stored at exit")

    def test_a_game_against_the_computer_to_the_end(self):
        game = self.start()
        self.open_options(game)
        board = self.choose(game, COMPUTER_CLEVER, 2, shot="34-computer-chosen.png")
        faces = [f for b in badges(board) for f in frames(b)]
        self.assertIn("animals.png", faces, "the computer's lion")
        self.assertEqual(0, current_seat(board))

        # The child misses on purpose now and then, so the computer gets its turns.
        child_moves = computer_turns = 0
        ignored_checked = shot_taken = False
        for _ in range(600):
            if child_by_tag(board, STRIP) is None or sum(scores(board)) == 8:
                break
            seat = current_seat(board)
            if seat == 1:
                if not ignored_checked:
                    # Its turn has just begun: a child's touch does nothing.
                    spare = next(iter(in_play(board).values()))[0]
                    game.tap(spare)
                    board = screen(game.wait_dump(0.2), BOARD)
                    self.assertFalse(face_up(card_at(board, spare)), "touches are ignored in its turn")
                    ignored_checked = True
                    continue
                up = [c for c in cards_of_up(board)]
                if len(up) == 1 and not shot_taken:
                    game.shot("35-computer-turn.png")
                    shot_taken = True
                computer_turns += 1
                board = screen(game.wait_dump(0.25), BOARD)
                continue
            if seat != 0:  # a miss is turning back
                board = screen(game.wait_dump(0.25), BOARD)
                continue
            groups = list(in_play(board).values())
            child_moves += 1
            if child_moves % 2 == 1 and len(groups) > 1:
                board = self.play(game, groups[0][0], groups[1][0], wait=0.9)
            else:
                board = self.play(game, *groups[0], wait=0.4)
        self.assertTrue(ignored_checked and shot_taken, "the computer played")
        self.assertGreater(computer_turns, 0)
        board = screen(game.wait_dump(0.4), BOARD)
        final = scores(board)
        self.assertEqual(8, sum(final), final)
        best = max(final)
        for badge, score in zip(badges(board), final):
            self.assertEqual(score == best, "star.png" in frames(badge), "winners celebrated: %s" % final)
        game.shot("36-computer-game-end.png")
        board = screen(game.wait_dump(2.6), BOARD)
        self.assertEqual([0, 0], scores(board), "scores until the fresh deal")
        self.assertEqual(0, game.quit(), game.log())
        self.assertEqual(COMPUTER_CLEVER, self.stored_settings()["players"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
