#include "follow/song_output.h"

#include <cstring>
#include <functional>
#include <string_view>

#include "follow/line_output.h"
#include "follow/song_message.h"

namespace {

char lineRoom[MostLineBytes + 1];

std::size_t MarkOf(const SongFields& song) {
    std::size_t mark = 0;
    for (const std::string_view text :
         {song.title, song.artist, song.album, song.station, song.name, song.location, song.player})
        mark = mark * 31 + std::hash<std::string_view>{}(text);
    return mark;
}

void PrintSong(ShownSong& shown) {
    TextBuffer line{lineRoom, MostLineBytes};
    AppendSongLine(line, *shown.form, shown.song, shown.step);
    if (shown.shown && line.used == shown.lastSize &&
        std::memcmp(lineRoom, shown.last, line.used) == 0)
        return;
    std::memcpy(shown.last, lineRoom, line.used);
    shown.lastSize = line.used;
    shown.shown = true;
    lineRoom[line.used] = '\n';
    WriteWholeLine(lineRoom, line.used + 1);
}

// While the text scrolls a step is due each pause; none while it rests.
void PlanStep(ShownSong& shown, SteadyTime now) {
    if (!LineScrolls(*shown.form, shown.song))
        shown.nextStep.reset();
    else if (!shown.nextStep)
        shown.nextStep = now + shown.stepPause;
}

} // namespace

void ShowSongMessage(ShownSong& shown, std::size_t size, SteadyTime now) {
    if (size > MostSongMessageBytes || !ReadSongMessage({shown.message, size}, shown.song))
        shown.song = SongFields{};
    const std::size_t mark = MarkOf(shown.song);
    if (mark != shown.songMark) {
        shown.songMark = mark;
        shown.step = 0;
        shown.nextStep.reset();
    }
    PrintSong(shown);
    PlanStep(shown, now);
}

void ShowNoSong(ShownSong& shown) {
    shown.song = SongFields{};
    shown.songMark = MarkOf(shown.song);
    shown.step = 0;
    shown.nextStep.reset();
    PrintSong(shown);
}

void TakeScrollStep(ShownSong& shown, SteadyTime now) {
    ++shown.step;
    shown.nextStep.reset();
    PrintSong(shown);
    PlanStep(shown, now);
}
