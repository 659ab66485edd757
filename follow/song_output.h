// The follower's lines in the song's own form: a line for each song message, given to the output
// (which prints it only when it differs from the one before it), and a scrolling text's steps.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "base/steady_time.h"
#include "follow/line_output.h"
#include "follow/song_line.h"
#include "player_wire.h"

struct ShownSong {
    const SongLineForm* form = nullptr;
    std::chrono::milliseconds stepPause{500};
    SongFields song;          // the last message's, pointing into `message`
    std::size_t songMark = 0; // what names the song, hashed: a new song scrolls from its start
    std::size_t step = 0;     // the scroll's step
    std::optional<SteadyTime> nextStep;
    char message[MostSongMessageBytes + 1];
};

// Reads the message of `size` bytes that `shown.message` holds (a size past its room: a message
// too long, taken as none) and gives its line to the output.
void ShowSongMessage(ShownSong& shown, LineOutput& output, std::size_t size, SteadyTime now);
// Gives the output the idle line in the song's form.
void ShowNoSong(ShownSong& shown, LineOutput& output);
// The scroll's next step is due: gives the output its line.
void TakeScrollStep(ShownSong& shown, LineOutput& output, SteadyTime now);
