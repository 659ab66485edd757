// The follower's messages: one line on stderr each, starting with the program's name.
#pragma once

// Writes "nowplaying-follow: <line>" and LF; a stderr that cannot take it changes nothing.
void SayOnStderr(const char* line);

// A line said once for what it tells, and again only once it was mended in between.
struct SaidOnce {
    bool said = false;
    void Say(const char* line) {
        if (!said)
            SayOnStderr(line);
        said = true;
    }
    void Mended() { said = false; }
};
