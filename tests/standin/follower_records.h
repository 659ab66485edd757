// A follower of the test's own on the stand-in's pipe: the records it is sent, as they come, none
// of them the same as the one before.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/owned_fd.h"
#include "player_wire.h"
#include "support/pipe_sockets.h"

struct FollowerRecords {
    std::chrono::milliseconds bound; // for each record: only a failure waits it out
    OwnedFd socket;
    std::string last;

    // Connects, sends the follow request and takes the first record; false when one fails.
    bool Follow() {
        socket = ConnectWithin(bound);
        return socket &&
               SendMessage(socket.get(), std::string(FollowRequestBytes, FollowRequestSize)) &&
               RecordComes([](const std::string&) { return true; });
    }
    // Reads records until one holds, each within the bound.
    bool RecordComes(const std::function<bool(const std::string&)>& wanted) {
        while (const std::optional<std::string> record = ReceiveMessage(socket.get(), bound)) {
            if (Take(*record, wanted))
                return true;
        }
        return false;
    }
    // The same, all of them within `within`: while a song plays, its ticks keep coming.
    bool RecordComesWithin(const std::function<bool(const std::string&)>& wanted,
                           std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        for (auto left = within; left > left.zero();
             left = std::chrono::ceil<std::chrono::milliseconds>(
                 end - std::chrono::steady_clock::now())) {
            const std::optional<std::string> record = ReceiveMessage(socket.get(), left);
            if (!record)
                return false;
            if (Take(*record, wanted))
                return true;
        }
        return false;
    }
    // The last record holds, or a record that holds comes.
    bool Shows(const std::function<bool(const std::string&)>& wanted) {
        return wanted(last) || RecordComes(wanted);
    }

  private:
    bool Take(const std::string& record, const std::function<bool(const std::string&)>& wanted) {
        EXPECT_NE(record, last) << "a record the same as the one before";
        last = record;
        return wanted(last);
    }
};
