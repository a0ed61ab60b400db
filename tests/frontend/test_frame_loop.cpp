#include "frontend/game.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

// A made-up wall clock: each frame takes frame_cost seconds of work, and sleeps
// move the clock on by what they were asked.
double fake_time = 0, frame_cost = 0;
double fake_now() { return fake_time; }
void fake_sleep(double s) { fake_time += s; }
int ticks = 0;
void count_tick(FrameClock*, double) { ticks++; }

std::vector<int> run_frames(int n, double cost)
{
    FrameClock c{};
    c.now = fake_now;
    c.sleep = fake_sleep;
    fake_time = 1000;
    c.last_time = fake_time;
    frame_cost = cost;
    std::vector<int> per_frame;
    for (int i = 0; i < n; i++) {
        fake_time += frame_cost;
        double step = frame_step_time(&c);
        ticks = 0;
        frame_advance(&c, step, c.reading, count_tick);
        per_frame.push_back(ticks);
    }
    return per_frame;
}

}  // namespace

TEST(FrameLoop, TicksPerFrameUnderEachRule)
{
    lock_fps = 0;
    warp = 0;
    // A slow frame of a second counts only 0.125 s: 16 ticks.
    for (int t : run_frames(5, 1.0)) EXPECT_EQ(t, 16);
    // A fast frame waits for the next tick: one tick a frame, never more than 128 frames a second.
    for (int t : run_frames(20, 0.001)) EXPECT_EQ(t, 1);

    // Locked at 30 fps: exactly 1/30 s a frame whatever the wall time, 4 or 5 ticks.
    lock_fps = 30;
    for (double cost : {0.0, 0.5}) {
        std::vector<int> f = run_frames(30, cost);
        int total = 0;
        for (int t : f) {
            EXPECT_TRUE(t == 4 || t == 5);
            total += t;
        }
        EXPECT_NEAR(total, 128, 1);  // one second of simulated time
    }
    lock_fps = 0;

    warp = 1;
    for (int t : run_frames(3, 0.0)) EXPECT_EQ(t, 100);
    warp = 0;
}

TEST(FrameLoop, HistogramBucketsByElapsedTime)
{
    for (int& b : frame_time_histogram) b = 0;
    run_frames(1, 1.0);
    EXPECT_EQ(frame_time_histogram[7], 1);
    run_frames(1, 0.02);  // 2.56 ticks: bucket 2 (below 4 ticks)
    EXPECT_EQ(frame_time_histogram[2], 1);
}

TEST(FrameLoop, OnlineStretch)
{
    const double dt = 1.0 / 128;
    // Before the gate drop: server one ahead gives factor 1, two ahead 1 + 3 dt.
    EXPECT_DOUBLE_EQ(frame_online_stretch(1.0, 11, 10, 1000), 1.0);
    EXPECT_DOUBLE_EQ(frame_online_stretch(1.0, 12, 10, 1000), 1 + 3 * dt);
    EXPECT_DOUBLE_EQ(frame_online_stretch(1.0, 1000, 10, 1000), 4.0);
    // After the drop at most 12.5 % faster.
    EXPECT_DOUBLE_EQ(frame_online_stretch(1.0, 1000, 500, 100), 1.125);
    // A second ahead of the server: half speed.
    EXPECT_DOUBLE_EQ(frame_online_stretch(1.0, 100, 227, 0), 0.5);
}

TEST(FrameLoop, ViewModes)
{
    // Tab cycle.
    EXPECT_EQ(view_mode_next(VIEW_RIDER, 0), VIEW_CHASE);
    EXPECT_EQ(view_mode_next(VIEW_RIDER, 1), VIEW_EDITOR);
    EXPECT_EQ(view_mode_next(VIEW_EDITOR, 1), VIEW_CHASE);
    EXPECT_EQ(view_mode_next(VIEW_CHASE, 0), VIEW_FREE);
    EXPECT_EQ(view_mode_next(VIEW_FREE, 0), VIEW_RIDER);
    EXPECT_EQ(view_mode_next(VIEW_NO_TRACK, 0), VIEW_NO_TRACK);
    // The own rider's view skips the free camera: 0 -> 3 -> (4 falls back to) 0.
    EXPECT_EQ(view_mode_choose(VIEW_FREE, 1, 1, 1), VIEW_RIDER);
    EXPECT_EQ(view_mode_choose(VIEW_CHASE, 1, 1, 1), VIEW_CHASE);
    EXPECT_EQ(view_mode_choose(VIEW_EDITOR, 1, 1, 1), VIEW_EDITOR);
    EXPECT_EQ(view_mode_choose(VIEW_NO_TRACK, 1, 0, 1), VIEW_RIDER);
    EXPECT_EQ(view_mode_choose(VIEW_RIDER, 0, 0, 1), VIEW_FREE);
    EXPECT_EQ(view_mode_choose(VIEW_RIDER, 1, 1, 0), VIEW_NO_TRACK);
}
