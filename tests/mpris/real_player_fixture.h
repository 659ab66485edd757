// The MPRIS tests' fixture with one real player (see real_players.h), stopped before the bus, and
// the tool's line read as the tool promises it: the song's name and its position.
#pragma once

#include <cmath>
#include <optional>

#include "mpris_fixture.h"
#include "real_players.h"

class RealPlayerE2e : public MprisE2e {
  protected:
    void TearDown() override {
        StopPlayer(player);
        MprisE2e::TearDown();
    }

    // The seconds of the position in the tool's line, when the line is the status line of the
    // song `name`, 30 s long; nothing for any other line.
    static std::optional<int> ShownSeconds(const std::string& line, const std::string& name) {
        const std::string start = "-[ playing \"" + name + "\" (";
        const std::string end = "/0:30)\r\n";
        if (line.size() < start.size() + end.size() + 4 || line.rfind(start, 0) != 0 ||
            line.compare(line.size() - end.size(), end.size(), end) != 0)
            return std::nullopt;
        const std::string clock =
            line.substr(start.size(), line.size() - start.size() - end.size());
        const std::size_t colon = clock.find(':');
        if (colon == std::string::npos || clock.size() - colon != 3)
            return std::nullopt;
        return std::stoi(clock.substr(0, colon)) * 60 + std::stoi(clock.substr(colon + 1));
    }

    // The song's name in the tool's status line; "" for any other line.
    static std::string ShownName(const std::string& line) {
        const std::string start = "-[ playing \"";
        const std::size_t end = line.rfind("\" (");
        if (line.rfind(start, 0) != 0 || end == std::string::npos || end < start.size())
            return "";
        return line.substr(start.size(), end - start.size());
    }

    // The tool's line once `wanted` holds for it, else its last line when the bound passes: a
    // source that follows the player's news may hear of a player playerctl has just seen a
    // moment later.
    static std::string ToolLineOnce(const std::function<bool(const std::string&)>& wanted) {
        std::string line;
        WaitUntil([&] { return wanted(line = ToolLine()); });
        return line;
    }

    static double PlayerctlPosition(const std::string& name) {
        const std::string position = Playerctl(name, {"position"});
        return position.empty() ? -100 : std::stod(position);
    }

    // The tool names the song, at a position within 1 s of playerctl's just before and just
    // after the tool's run (the tool's clock shows whole seconds). The stand-in answers from the
    // player's news, which may come a moment after playerctl's answer, and re-reads a position
    // older than a second for players that seek without a word (VLC): so the tool is asked until
    // it agrees, within the wait's bound.
    void ExpectShownAsPlayerctlSays(const std::string& name, const std::string& when) {
        double before = 0;
        double after = 0;
        std::string line;
        std::optional<int> shown;
        WaitUntil([&] {
            before = PlayerctlPosition(player.name);
            line = ToolLine();
            after = PlayerctlPosition(player.name);
            shown = ShownSeconds(line, name);
            return shown && *shown >= std::floor(before) - 1 && *shown <= std::floor(after) + 1;
        });
        ASSERT_TRUE(shown) << when << ": " << line;
        EXPECT_GE(*shown, std::floor(before) - 1)
            << when << ": " << line << " and playerctl's " << before << " to " << after;
        EXPECT_LE(*shown, std::floor(after) + 1)
            << when << ": " << line << " and playerctl's " << before << " to " << after;
    }

    RealPlayer player;
};
