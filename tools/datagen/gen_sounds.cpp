// The default engine sounds: a ".braap" file per engine class naming its pipe
// and its sound table, and the tables' recorded firings, synthesised here as
// decaying bursts (a body thump and a resonance that rises with the engine
// speed and grows with the load).  Plain sums of sines: no noise, no clock,
// the same bytes every run.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"

namespace {

const double RATE = 44100;
const double PI = 3.14159265358979323846;

struct EngineKind {
    const char* name;        // the table and sample names under "sounds/"
    double firings_per_rev;  // 0.5 four-stroke, 1 two-stroke
    std::vector<int> rpms;   // the table's rows
    double body_hz;          // the thump of each firing at low speed
    double resonance_hz;     // the pipe's ring at 0 rpm ...
    double resonance_per_rpm;  // ... and how it rises with the engine speed
    double decay;            // longest decay of a firing, seconds
};

const double LOADS[3] = {0, 0.5, 1};

// Firings recorded in a cell: three on the lowest row (whose remap list
// shuffles them into an uneven idle), else two to four.
int cell_cycles(int row, int column) { return row == 0 ? 3 : 2 + (row + column) % 3; }

// The samples of one cell: cycles firings at the row's engine speed, each one
// firing period long, the loudest sample at 0.22 of full scale without load
// and 0.48 at full load.
std::vector<short> cell_samples(const EngineKind& e, int row, int column)
{
    double rpm = e.rpms[row], load = LOADS[column];
    int cycles = cell_cycles(row, column);
    double period = RATE * 60 / (rpm * e.firings_per_rev);
    long count = std::lround(cycles * period);
    std::vector<double> v((size_t)count, 0.0);
    double resonance = e.resonance_hz + e.resonance_per_rpm * rpm;
    double body = e.body_hz * (1 + rpm / 20000);
    for (int k = 0; k < cycles; k++) {
        // The same slices the game cuts: firing k is samples k N / Y .. (k + 1) N / Y.
        long start = (long)((long long)k * count / cycles), end = (long)((long long)(k + 1) * count / cycles);
        long length = end - start;
        // Firings differ a little from one another, as recorded ones would.
        double strength = 1 - 0.12 * ((k * 7 + row * 3) % 5) / 4.0;
        double ring = resonance * (1 + 0.03 * ((k * 5 + column) % 3 - 1));
        double tau = std::fmin(0.3 * length / RATE, e.decay);
        long fade = std::max(1L, length / 12);
        for (long i = 0; i < length; i++) {
            double t = i / RATE;
            double envelope = (1 - std::exp(-t / 0.0005)) * std::exp(-t / tau);
            if (i >= length - fade) envelope *= (double)(length - i) / fade;  // no click into the next firing
            double s = 0.55 * std::sin(2 * PI * body * t) + (0.35 + 0.4 * load) * std::sin(2 * PI * ring * t + 0.7) +
                       0.25 * load * std::sin(2 * PI * 2.7 * ring * t + 1.3);
            v[(size_t)(start + i)] = strength * envelope * s;
        }
    }
    double peak = 0;
    for (double s : v) peak = std::fmax(peak, std::fabs(s));
    double gain = peak > 0 ? (0.22 + 0.26 * load) / peak : 0;
    std::vector<short> out(v.size());
    for (size_t i = 0; i < v.size(); i++) out[i] = (short)std::lround(v[i] * gain * 32767);
    return out;
}

// Signed 16-bit little-endian samples, no header.
int write_raw(DataOut* out, const std::string& name, const std::vector<short>& samples)
{
    std::vector<unsigned char> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) {
        unsigned short u = (unsigned short)samples[i];
        bytes[2 * i] = (unsigned char)(u & 0xff);
        bytes[2 * i + 1] = (unsigned char)(u >> 8);
    }
    return data_write(out, name, bytes.data(), bytes.size());
}

// "sounds/<name>.table" and its samples; the table's name for a ".braap" file.
int write_table(DataOut* out, const EngineKind& e, std::string* table_name)
{
    int rows = (int)e.rpms.size();
    std::string text = fmt("SOUNDTABLE %d 3\n", rows);
    for (int r = 0; r < rows; r++) text += fmt(r ? " %d" : "%d", e.rpms[r]);
    text += "\n0 0.5 1\n";
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < 3; c++) {
            int cycles = cell_cycles(r, c);
            std::string raw = fmt("sounds/%s_%d_%d.raw", e.name, e.rpms[r], c);
            if (!write_raw(out, raw, cell_samples(e, r, c))) return 0;
            if (r == 0) text += "0 2 1 2 0 1 ";  // an uneven idle
            text += fmt("-1 %d @%s\n", cycles, raw.c_str());
        }
    std::string name = fmt("sounds/%s.table", e.name);
    *table_name = "@" + name;
    return data_write_text(out, name, text);
}

}  // namespace

int gen_sounds(DataOut* out)
{
    const EngineKind four_stroke{"four_stroke", 0.5, {1500, 3000, 5000, 7000, 9000, 11000}, 70, 250, 0.06, 0.025};
    const EngineKind two_stroke{"two_stroke", 1.0, {2000, 4500, 7000, 9500, 12000}, 110, 500, 0.1, 0.012};
    std::string four_table, two_table;
    if (!write_table(out, four_stroke, &four_table) || !write_table(out, two_stroke, &two_table)) return 0;
    const char* four_pipe = "pipe 5.0 0.9182 -0.85 0 15\n";
    const char* two_pipe = "pipe 1.75 0.3 -0.75 0 15\n";
    return data_write_text(out, "default250f.braap",
                           "# Skidmoor default engine sound: four-stroke 250\n" + std::string(four_pipe) +
                               "soundtable " + four_table + "\n") &&
           data_write_text(out, "default125.braap",
                           "# Skidmoor default engine sound: two-stroke 125\n" + std::string(two_pipe) +
                               "soundtable " + two_table + "\n") &&
           data_write_text(out, "default50.braap",
                           "# Skidmoor default engine sound: two-stroke 50\n" + std::string(two_pipe) +
                               "soundtable " + two_table + "\n");
}
