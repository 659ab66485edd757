// Reading what a player tells in its D-Bus messages: the org.mpris.MediaPlayer2.Player
// properties, as GetAll answers them and PropertiesChanged brings them, with the variant types
// players really send; and the player's Identity, of the org.mpris.MediaPlayer2 interface.
#pragma once

#include <optional>
#include <string>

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
// The Identity in a variant (as a Get of it answers it), kept to MostSongPlayerBytes; false when
// it is not a text.
bool ReadIdentityVariant(sd_bus_message* message, std::string& identity);
// Reads an a{sv} of the org.mpris.MediaPlayer2 interface's properties at the message's place (as
// PropertiesChanged brings them), taking the Identity when it is told as a text. False when the
// message is not of that shape.
bool ReadIdentityProperty(sd_bus_message* message, std::optional<std::string>& identity);
