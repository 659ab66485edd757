// The follower's standard output in the song's own form: a line for each song message, printed
// only when it differs from the line printed before it, and a scrolling text's next step.
#pragma once

#include <cstddef>
#include <optional>

#include "base/steady_time.h"
#include "follow/song_line.h"
#include "player_wire.h"

struct ShownSong {
    const SongLineForm* form = nullptr;
    std::chrono::milliseconds stepPause{500};
    SongFields song;          // the last message's, pointing into `message`
    std::size_t songMark = 0; // what names the song, hashed: a new song scrolls from its start
    std::size_t step = 0;     // the scroll's step
    std::optional<SteadyTime> nextStep;
    bool shown = false;       // a line was printed
    std::size_t lastSize = 0; // the last line printed, its LF aside
    char last[MostLineBytes + 1];
    char message[MostSongMessageBytes + 1];
};

// Reads the message of `size` bytes that `shown.message` holds (a size past its room: a message
// too long, taken as none) and prints its line.
void ShowSongMessage(ShownSong& shown, std::size_t size, SteadyTime now);
// Prints the idle line in the song's form.
void ShowNoSong(ShownSong& shown);
// The scroll's next step is due: prints it.
void TakeScrollStep(ShownSong& shown, SteadyTime now);
