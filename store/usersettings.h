#pragma once
// The choices a player makes in Tools > Settings: how often the list is pinged, what counts as
// slow or down, when to be told and how. Kept as values under the store's Settings key beside
// the list's sort order; with nothing stored the program behaves as it always has, so every
// default below is the value it had before there were settings.

struct UserSettings {
    // The refresh: one pass over the list every refreshIntervalS, each echo waiting at most
    // echoTimeoutMs (which must be shorter than the interval). Adding a host keeps its own 4 s.
    int refreshIntervalS = 6;
    int echoTimeoutMs = 2000;

    // A host's state: Slow from slowMs, VerySlow from verySlowMs (average round trip), Down after
    // downAfter failed echoes in a row, Lossy with any loss among its last lossWindow echoes.
    int slowMs = 100;
    int verySlowMs = 200;
    int downAfter = 3;
    int lossWindow = 10;

    // Notices. Down / back up: always while the window is in the tray (as before), and while it
    // is shown too when noticesWhenShown. Slow: a host above slowMs for slowPasses passes in a
    // row. Loss: a host losing more than lossPercent of its last 10 passes.
    bool downUpNotices = true;
    bool noticesWhenShown = false;
    bool slowNotices = false;
    int slowPasses = 5;
    bool lossNotices = false;
    int lossPercent = 20;
    // The desktop's event sound with each notice.
    bool sound = false;

    // The tray icon shows the worst state of all hosts instead of the program's icon.
    bool trayShowsWorstState = false;

    bool operator==(const UserSettings &) const = default;
};

// What each value may hold; a stored value outside its range falls back to its default.
namespace usersettings {
inline constexpr int minRefreshIntervalS = 1, maxRefreshIntervalS = 3600;
inline constexpr int minEchoTimeoutMs = 200, maxEchoTimeoutMs = 10000;
inline constexpr int minThresholdMs = 1, maxThresholdMs = 60000; // and slowMs < verySlowMs
inline constexpr int minDownAfter = 1, maxDownAfter = 100;
inline constexpr int minLossWindow = 1, maxLossWindow = 50;
inline constexpr int minSlowPasses = 1, maxSlowPasses = 1000;
inline constexpr int minLossPercent = 1, maxLossPercent = 100;
} // namespace usersettings
