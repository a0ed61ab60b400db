// The event queue and the translation of SDL events into event codes.
#include "platform/kesp_devices.h"
#include "platform/kesp_input.h"
#include "platform/kesp_log.h"
#include "platform/kesp_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks the path of input from an SDL event to the codes the game takes from its queue. The queue
// cases push events straight into the bare state held by Queue and drain it to see order, overflow
// and due times. The translation cases call kesp_sdl_translate and kesp_sdl_time directly, with
// events built by hand. The last case joins both halves by sending a key event through a full
// state and popping it again.
struct Queue {
    KespInputState in{};
    Queue() { in.lock = kesp_mutex_create(); }
    ~Queue() { kesp_mutex_destroy(in.lock); }
    struct Taken {
        int code, pressed, s, u;
    };
    std::vector<Taken> drain()
    {
        std::vector<Taken> out;
        Taken t;
        while (kesp_event_pop(&in, &t.code, &t.pressed, &t.s, &t.u)) out.push_back(t);
        return out;
    }
};

// Seconds are compared first, then microseconds: 4.9 comes before the two at 5.1, which keep the
// order they were pushed in, and 5.3 comes last although it arrived first.
TEST(EventQueue, KeepsTimeOrderAndArrivalOrderOfEqualStamps)
{
    Queue q;
    kesp_queue_push(&q.in, 0x1010, 1, 5, 300000);
    kesp_queue_push(&q.in, 0x1011, 1, 5, 100000);
    kesp_queue_push(&q.in, 0x1012, 0, 4, 900000);
    kesp_queue_push(&q.in, 0x1013, 1, 5, 100000);
    auto got = q.drain();
    ASSERT_EQ(got.size(), 4u);
    int want[] = {0x1012, 0x1011, 0x1013, 0x1010};
    for (int i = 0; i < 4; i++) EXPECT_EQ(got[i].code, want[i]);
    EXPECT_EQ(got[0].pressed, 0);
    EXPECT_EQ(got[1].pressed, 1);
}

TEST(EventQueue, FullQueueDropsPressesButKeepsReleases)
{
    Queue q;
    // The microseconds number the presses from 0 to 256, so the drained events show which ones
    // stayed. The mask keeps the codes between 0x1000 and 0x10ff.
    for (int i = 0; i < 257; i++) kesp_queue_push(&q.in, 0x1000 + (i & 0xff), 1, 1, i);
    EXPECT_EQ(q.in.count, 256);  // the 257th press is dropped, the first 256 stay
    // A release still gets in, in place of the newest press.
    kesp_queue_push(&q.in, 0x102d, 0, 2, 0);
    auto got = q.drain();
    ASSERT_EQ(got.size(), 256u);
    // The presses 0 to 254 are left. Number 255, the newest, made room for the release, since
    // losing a release would leave a key held.
    for (int i = 0; i < 255; i++) EXPECT_EQ(got[i].u, i);
    EXPECT_EQ(got[255].code, 0x102d);
    EXPECT_EQ(got[255].pressed, 0);

    // A queue of nothing but releases has no press to give up.
    for (int i = 0; i < 256; i++) kesp_queue_push(&q.in, 0x1001, 0, 3, i);
    // The drain above emptied the queue, and it is now full of releases alone. With no press to
    // replace, the new release is the one dropped, so the last code is still 0x1001.
    kesp_queue_push(&q.in, 0x1002, 0, 4, 0);
    got = q.drain();
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got[255].code, 0x1001);
}

// The limit is inclusive: an event at 3000 is not given at 2999 but is at 3000. One that isn't due
// stays in the queue for a later call. At 11 s and 0 microseconds the release of 10.01 s is due,
// because the seconds count first.
TEST(EventQueue, DueEventsOnlyUpToTheGivenTime)
{
    Queue q;
    kesp_queue_push(&q.in, 0x102d, 1, 10, 3000);
    kesp_queue_push(&q.in, 0x102d, 0, 10, 10000);
    int code, pressed, s, u;
    EXPECT_FALSE(kesp_event_pop_due(&q.in, &code, &pressed, &s, &u, 10, 2999));
    EXPECT_TRUE(kesp_event_pop_due(&q.in, &code, &pressed, &s, &u, 10, 3000));
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(kesp_event_pop_due(&q.in, &code, &pressed, &s, &u, 10, 9999));
    EXPECT_TRUE(kesp_event_pop_due(&q.in, &code, &pressed, &s, &u, 11, 0));
    EXPECT_EQ(pressed, 0);
}

// ---------------------------------------------------------------- SDL translation

SDL_Event key_event(int type, SDL_Scancode sc)
{
    // Just the type and scan code are set, not the key symbol or time stamp, so the codes expected
    // here depend on the key's place and not on the keyboard layout.
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    return e;
}

SDL_Event button_event(int type, int button)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.which = 0;
    return e;
}

std::vector<KespSdlInput> translate(const SDL_Event& e)
{
    // One event can give several inputs. SDL's text events hold at most 31 bytes of text, so 40
    // places are enough even at one input per byte.
    KespSdlInput out[40];
    int n = kesp_sdl_translate(&e, out, 40);
    return std::vector<KespSdlInput>(out, out + n);
}

// A key's code is 0x1000 plus its scan code, with 0x100 more for extended keys: left Ctrl is
// 0x101d and right Ctrl 0x111d, keypad 8 is 0x1048 and the up arrow 0x1148. Keys such as Backspace
// and Return also give their control character on the press. Letters give none here, as their
// characters come with SDL's text events.
TEST(SdlTranslation, KeysGiveScanCodesAndControlCharacters)
{
    struct Case {
        SDL_Scancode sc;
        int code;
        int ch;  // typed character of the press, 0 none
    } cases[] = {
        {SDL_SCANCODE_A, 0x101e, 0},       {SDL_SCANCODE_N, 0x1031, 0},         {SDL_SCANCODE_M, 0x1032, 0},
        {SDL_SCANCODE_SPACE, 0x1039, 0},   {SDL_SCANCODE_RCTRL, 0x111d, 0},     {SDL_SCANCODE_LCTRL, 0x101d, 0},
        {SDL_SCANCODE_UP, 0x1148, 0},      {SDL_SCANCODE_KP_8, 0x1048, 0},      {SDL_SCANCODE_PAUSE, 0x1045, 0},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x1145, 0}, {SDL_SCANCODE_KP_DIVIDE, 0x1135, 0}, {SDL_SCANCODE_F12, 0x1058, 0},
        {SDL_SCANCODE_BACKSPACE, 0x100e, 8}, {SDL_SCANCODE_TAB, 0x100f, 9},     {SDL_SCANCODE_RETURN, 0x101c, 13},
        {SDL_SCANCODE_KP_ENTER, 0x111c, 13}, {SDL_SCANCODE_ESCAPE, 0x1001, 27}, {SDL_SCANCODE_DELETE, 0x1153, 127},
    };
    for (const Case& c : cases) {
        auto down = translate(key_event(SDL_KEYDOWN, c.sc));
        ASSERT_EQ(down.size(), c.ch ? 2u : 1u) << c.code;
        EXPECT_EQ(down[0].target, KESP_SDL_WINDOW);
        EXPECT_EQ(down[0].code, c.code);
        EXPECT_EQ(down[0].pressed, 1);
        if (c.ch) {
            EXPECT_EQ(down[1].code, c.ch);
            EXPECT_EQ(down[1].pressed, 1);
        }
        auto up = translate(key_event(SDL_KEYUP, c.sc));  // releases type nothing
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0].code, c.code);
        EXPECT_EQ(up[0].pressed, 0);
    }
    // A key without a code gives nothing at all, not an input with code 0.
    EXPECT_TRUE(translate(key_event(SDL_KEYDOWN, SDL_SCANCODE_AUDIONEXT)).empty());
}

TEST(SdlTranslation, TextBecomesCharacterCodesUpTo255)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "a\xc3\xa9\xe2\x82\xac!");  // a, e-acute, euro sign, !
    auto got = translate(e);
    // The five parts of the rule show in three codes: the bytes c3 a9 join to 3 * 64 + 41 = 0xe9,
    // while the euro sign is 0x20ac, above 255, and is left out. The "!" after it still arrives,
    // so all three of its bytes were skipped.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 'a');
    EXPECT_EQ(got[1].code, 0xe9);
    EXPECT_EQ(got[2].code, '!');
    for (auto& g : got) EXPECT_EQ(g.pressed, 1);
}

// The window numbers the buttons left, middle, right, and the mouse device left, right, middle. So
// the right button is 0x2002 for the window but 1 for the device. X1 has no window code and gives
// the device's input alone.
TEST(SdlTranslation, MouseButtonsJoystickButtonsAndClose)
{
    struct Case {
        int button, window_code, device_button;
    } cases[] = {
        {SDL_BUTTON_LEFT, 0x2000, 0},
        {SDL_BUTTON_RIGHT, 0x2002, 1},
        {SDL_BUTTON_MIDDLE, 0x2001, 2},
        {SDL_BUTTON_X1, 0, 3},
    };
    for (const Case& c : cases) {
        for (int down = 0; down < 2; down++) {
            auto got = translate(button_event(down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP, c.button));
            ASSERT_EQ(got.size(), c.window_code ? 2u : 1u);
            if (c.window_code) {
                EXPECT_EQ(got[0].target, KESP_SDL_WINDOW);
                EXPECT_EQ(got[0].code, c.window_code);
                EXPECT_EQ(got[0].pressed, down);
            }
            EXPECT_EQ(got.back().target, KESP_SDL_MOUSE_BUTTON);
            EXPECT_EQ(got.back().code, c.device_button);
            EXPECT_EQ(got.back().pressed, down);
        }
    }
    SDL_Event j{};
    j.type = SDL_JOYBUTTONDOWN;
    j.jbutton.which = 7;
    j.jbutton.button = 5;
    auto got = translate(j);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, KESP_SDL_JOY_BUTTON);
    // The stick's SDL id and the bare button number are passed on as they are; the device's own id
    // isn't part of the code yet.
    EXPECT_EQ(got[0].which, 7);
    EXPECT_EQ(got[0].code, 5);

    SDL_Event q{};
    q.type = SDL_QUIT;
    got = translate(q);
    ASSERT_EQ(got.size(), 1u);
    // Closing the window arrives as a press of the code 0xdead, with no release.
    EXPECT_EQ(got[0].code, 0xdead);
    EXPECT_EQ(got[0].pressed, 1);
}

TEST(SdlTranslation, StampsOnTheGameClock)
{
    int s, u;
    // last carries the newest stamp from call to call, so it is set back to 0 wherever an earlier
    // result could hold the next one up.
    long long last = 0;
    kesp_sdl_time(1000, 1250, 50, 500000, &last, &s, &u);  // 250 ms before now
    EXPECT_EQ(s, 50);
    EXPECT_EQ(u, 250000);
    last = 0;
    // The event is 750 ms old and the clock stands at 50.5, so a second has to be borrowed: 49.75.
    kesp_sdl_time(1000, 1750, 50, 500000, &last, &s, &u);
    EXPECT_EQ(s, 49);
    EXPECT_EQ(u, 750000);
    kesp_sdl_time(2000, 1750, 50, 500000, &last, &s, &u);  // later than now: now
    EXPECT_EQ(s, 50);
    EXPECT_EQ(u, 500000);
    last = 0;
    // Unsigned subtraction gives 0x10 - 0xfffffff0 = 32 ms in spite of the wrap, so 500000 - 32000
    // = 468000.
    kesp_sdl_time(0xfffffff0u, 0x10u, 50, 500000, &last, &s, &u);  // SDL's clock wrapped
    EXPECT_EQ(s, 50);
    EXPECT_EQ(u, 468000);

    // A press and its release made in the same SDL millisecond, converted while
    // SDL's clock has ticked on and the game's not yet: the release must not
    // come out before the press (the key would stay held).
    last = 0;
    int ps, pu, rs, ru;
    kesp_sdl_time(1000, 1000, 50, 500999, &last, &ps, &pu);
    // Taken alone, the release would be 1 ms old and get 499999, before the press at 500999. The
    // shared last is what keeps it from going back.
    kesp_sdl_time(1000, 1001, 50, 500999, &last, &rs, &ru);
    EXPECT_GE(rs * 1000000LL + ru, ps * 1000000LL + pu);

    // Through the state: a key event stamped now lands in the queue between two
    // readings of the game clock.
    KespInputState* in = kesp_input_state_create(nullptr);
    ASSERT_NE(in, nullptr);
    int s0, u0, s1, u1;
    kesp_time(&s0, &u0);
    SDL_Event e = key_event(SDL_KEYDOWN, SDL_SCANCODE_X);
    // key_event leaves the stamp at 0, which would make the press look as old as SDL's clock.
    e.key.timestamp = SDL_GetTicks();
    kesp_input_state_sdl_event(in, &e);
    kesp_time(&s1, &u1);
    int code, pressed, es, eu;
    ASSERT_TRUE(kesp_event_pop(in, &code, &pressed, &es, &eu));
    EXPECT_EQ(code, 0x102d);
    double t = es + eu * 1e-6;
    EXPECT_GE(t, s0 + u0 * 1e-6 - 0.002);  // SDL's and the game's millisecond may differ by one
    // No tolerance on this side, because an event is never stamped later than the moment it is
    // converted.
    EXPECT_LE(t, s1 + u1 * 1e-6);
    kesp_input_state_destroy(in);
}

}  // namespace
