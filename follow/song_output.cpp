/*
 * Keeps the song last told and the scroll step together, and prints a line whenever either may
 * have changed. Each entry point settles the song and step first, then prints; PlanStep follows
 * where a text may scroll.
 */
#include "follow/song_output.h"

#include <cstring>
#include <functional>
#include <string_view>

#include "follow/song_message.h"

namespace {

// Multiplying by 31 makes the order count, so a text moved from title to artist changes the mark.
// State and times stay out: a pause does not restart the scroll.
std::size_t MarkOf(const SongFields& song) {
    std::size_t mark = 0;
    for (const std::string_view text :
         {song.title, song.artist, song.album, song.station, song.name, song.location, song.player})
        mark = mark * 31 + std::hash<std::string_view>{}(text);
    return mark;
}

void PrintSong(ShownSong& shown, LineOutput& output) {
    static ShownLine line; // static: its room is large
    line.own = true;
    TextBuffer text{line.ownText, sizeof line.ownText};
    AppendSongLine(text, *shown.form, shown.song, shown.step);
    line.ownSize = text.used;
    ShowOwnLine(output, line);
}

// While the text scrolls a step is due each pause; none while it rests.
void PlanStep(ShownSong& shown, SteadyTime now) {
    // A step already planned keeps its time, so frequent messages for the same song cannot keep
    // pushing it back.
    if (!LineScrolls(*shown.form, shown.song))
        shown.nextStep.reset();
    else if (!shown.nextStep)
        shown.nextStep = now + shown.stepPause;
}

} // namespace

void ShowSongMessage(ShownSong& shown, LineOutput& output, std::size_t size, SteadyTime now) {
    if (size > MostSongMessageBytes || !ReadSongMessage({shown.message, size}, shown.song))
        shown.song = SongFields{};
    const std::size_t mark = MarkOf(shown.song);
    if (mark != shown.songMark) {
        shown.songMark = mark;
        shown.step = 0;
        shown.nextStep.reset();
    }
    PrintSong(shown, output);
    PlanStep(shown, now);
}

void ShowNoSong(ShownSong& shown, LineOutput& output) {
    shown.song = SongFields{};
    shown.songMark = MarkOf(shown.song);
    shown.step = 0;
    shown.nextStep.reset();
    PrintSong(shown, output);
}

void TakeScrollStep(ShownSong& shown, LineOutput& output, SteadyTime now) {
    ++shown.step;
    // Cleared so that PlanStep counts a full pause from `now`.
    shown.nextStep.reset();
    PrintSong(shown, output);
    PlanStep(shown, now);
}
