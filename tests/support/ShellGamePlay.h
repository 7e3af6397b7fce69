// The launched program played as a player plays it: nodes of the running scene found by name path, taps
// on them through the backend's touches, the virtual clock run frame by frame until a condition holds,
// and a question solved key by key up to its continue button.
#pragma once

#include "tests/support/AppShell.h"

#include <functional>
#include <string>

class GameScene;
class Key;

namespace kite::test
{
class ShellGamePlayTest : public AppShellTest
{
protected:
    // The game scene when it runs, else null.
    GameScene* game() const;
    Node* named(const std::string& path) const;
    // Frame by frame until the condition holds (work on the engine's worker threads takes real time).
    bool runUntil(const std::function<bool()>& condition, double maxSeconds);
    // A tap on the centre of a node, through the screen as the player's finger gives it.
    void tapNode(Node* node);
    void tapNamed(const std::string& path);
    // A letter key at home that shows the letter, if any.
    Key* keyShowing(char letter) const;
    // Taps the answer's letters into the free slots and waits for the celebration's continue button.
    void answerQuestion();
    // Answers the question and taps continue.
    void solveQuestion();
};
} // namespace kite::test
