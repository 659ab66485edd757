// Reading what a player tells in its D-Bus messages: the org.mpris.MediaPlayer2.Player
// properties, as GetAll answers them and PropertiesChanged brings them, with the variant types
// players really send.
#pragma once

#include <systemd/sd-bus.h>

#include "standin/sources/mpris/mpris_picture.h"

// Reads an a{sv} of the Player interface's properties (PlaybackStatus, Metadata, Rate, Position)
// at the message's place; other keys, values of other types and values out of range (times beyond
// 0 to MprisTimeBound, rates beyond 0 to MostMovingRate) are passed over, so that the news leaves
// them untold (a length, unknown). False when the message is not of that shape.
bool ReadPlayerProperties(sd_bus_message* message, PlayerNews& news);
// A time in microseconds of any numeric type, at the message's place (as Seeked sends it); false
// when it is out of range.
bool ReadMicroseconds(sd_bus_message* message, std::int64_t& microseconds);
// The same in a variant (as a Get of Position answers it).
bool ReadPositionVariant(sd_bus_message* message, std::int64_t& microseconds);
