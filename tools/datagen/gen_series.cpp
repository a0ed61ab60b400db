// The points series of the default track: three events on "rabbithill"
// against ten robot riders; the two heats make one round, the final another.
#include "tools/datagen/datagen.h"

// Event points by finishing position, then zeros to fill 40.
static std::string points_line(const int* first, int n)
{
    std::string s;
    for (int i = 0; i < 40; i++) s += fmt(i ? " %d" : "%d", i < n ? first[i] : 0);
    return s + "\n";
}

int gen_series(DataOut* out)
{
    static const int event_points[] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10};
    static const int round_points[] = {50, 44, 40, 36, 32, 30, 28, 26, 24, 22, 20};
    static const int none[] = {0};
    const int n = (int)(sizeof event_points / sizeof event_points[0]);
    struct Event {
        const char* name;
        int minutes, laps;
        bool ends_round;
    } events[] = {
        {"Heat One", 0, 3, false},
        {"Heat Two", 0, 3, true},
        {"Final", 0, 5, true},
    };
    std::string text = "\"Rabbit Hill Cup\"\n";
    text += "10 Novice\n";
    for (int i = 0; i < 10; i++) text += fmt(i ? " %d" : "%d", 20 + 7 * i);
    text += "\n3\n";
    for (const Event& e : events) {
        text += fmt("\n\"%s\" rabbithill %d %d\n", e.name, e.minutes, e.laps);
        text += points_line(event_points, n);
        text += e.ends_round ? points_line(round_points, n) : points_line(none, 0);
    }
    return data_write_text(out, "rabbithill.series", text);
}
