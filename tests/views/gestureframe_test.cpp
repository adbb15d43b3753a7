// Gesture steps of the gesture frame: the buffering of two-finger pans into
// short pans or real pans, and the steps made from Qt touch input.
#include "viewtestsupport.h"

#include "gestureframe.h"

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QSignalSpy>

#include <sstream>

namespace
{

// Every hook is overridden to write down its call and nothing more. None of the overrides calls
// GestureFrame's own version, so what a base hook does is not run in these tests.
class RecordingFrame : public GestureFrame
{
public:
    // One string for each hook call, in call order. The tests compare the whole list, so an extra,
    // missing or reordered call fails them.
    std::vector<std::string> hooks;

protected:
    // Writes name(x,y,arg) without spaces: zoom at (5,6) with 120 becomes "zoom(5,6,120)". The
    // expected strings in all the tests depend on this exact form.
    void note(const char *name, const QPoint &p, quint64 arg)
    {
        std::ostringstream out;
        out << name << "(" << p.x() << "," << p.y() << "," << arg << ")";
        hooks.push_back(out.str());
    }
    void onTouchDown(const QPoint &p, quint64 a) override { note("touchDown", p, a); }
    void onZoom(const QPoint &p, quint64 a) override { note("zoom", p, a); }
    void onZoomEnd(const QPoint &p, quint64 a) override { note("zoomEnd", p, a); }
    void onZoomBegin(const QPoint &p, quint64 a) override { note("zoomBegin", p, a); }
    void onRotate(const QPoint &p, quint64 a) override { note("rotate", p, a); }
    void onPan(const QPoint &p, quint64 a) override { note("pan", p, a); }
    void onShortPan(const QPoint &p, quint64 a) override { note("shortPan", p, a); }
    void onTwoFingerTap(const QPoint &p, quint64 a) override { note("twoFingerTap", p, a); }
    void onGestureBegin(const QPoint &p, quint64 a) override { note("begin", p, a); }
    void onGestureEnd(const QPoint &p, quint64 a) override { note("end", p, a); }
};

using Step = GestureFrame::GestureStep;
// A step lists its id, its flag, its point and its argument. A flag of 0 marks a step between the
// begin and the end.
constexpr uint Pan = GestureFrame::GesturePan;
constexpr int Begin = GestureFrame::FlagBegin;
constexpr int End = GestureFrame::FlagEnd;

// With 120 between the fingers, a quick pan's travel decides the outcome: (40,30) gives one short
// pan, (40,0) two and (90,0) one. A replayed pan loses no step: the hook gets them all in order,
// with 0 for the first, 1 for those between and 2 for the last, in place of the finger distance.
TEST(GestureFrameTest, TwoFingerPans)
{
    testApp();
    struct Row {
        const char *name;
        std::vector<Step> steps;
        bool waitForPanWindow; // let the 400 ms window run out before the last step
        // The exact calls, in order. An empty list means that no hook at all may run.
        std::vector<std::string> hooks;
    } rows[] = {
        {"ending soon, 30 below and 40 beside: one short pan",
         {{Pan, Begin, {100, 100}, 120}, {Pan, End, {140, 130}, 120}},
         false,
         {"shortPan(100,100,0)"}},
        {"ending soon and level: two short pans",
         {{Pan, Begin, {100, 100}, 120}, {Pan, End, {140, 100}, 120}},
         false,
         {"shortPan(100,100,0)", "shortPan(100,100,0)"}},
        {"ending soon but far: level still counts once",
         {{Pan, Begin, {100, 100}, 120}, {Pan, End, {190, 100}, 120}},
         false,
         {"shortPan(100,100,0)"}},
        {"finger distance 0: nothing", {{Pan, Begin, {100, 100}, 0}, {Pan, End, {140, 130}, 0}}, false, {}},
        {"finger distance 250: nothing",
         {{Pan, Begin, {100, 100}, 250}, {Pan, End, {140, 130}, 250}},
         false,
         {}},
        {"a buffered pan that travels far is replayed at once",
         {{Pan, Begin, {100, 100}, 120},
          {Pan, 0, {150, 100}, 120},
          {Pan, 0, {350, 100}, 120},
          {Pan, 0, {360, 100}, 120},
          {Pan, End, {370, 100}, 120}},
         false,
         {"pan(100,100,0)", "pan(150,100,1)", "pan(350,100,1)", "pan(360,100,1)", "pan(370,100,2)"}},
        {"a pan that outlasts the window is replayed when it closes",
         {{Pan, Begin, {100, 100}, 120}, {Pan, 0, {120, 100}, 120}, {Pan, End, {130, 100}, 120}},
         true,
         {"pan(100,100,0)", "pan(120,100,1)", "pan(130,100,2)"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new frame for each row, so that neither a buffered pan nor recorded hooks carry over
        // into the next.
        RecordingFrame frame;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            // qWait keeps the event loop turning, so a timer can fire while the pan is held; a
            // plain sleep would block it. The extra 100 ms put the last step clearly after the
            // window.
            if (row.waitForPanWindow && i + 1 == row.steps.size())
                QTest::qWait(GestureFrame::PanWindowMs + 100);
            frame.dispatchGesture(row.steps[i]);
        }
        // No events are processed after the last step, so its hooks must have run before
        // dispatchGesture returned.
        EXPECT_EQ(frame.hooks, row.hooks);
    }
}

TEST(GestureFrameTest, StepsReachTheHooksAndTheSignal)
{
    testApp();
    RecordingFrame frame;
    // The spy records only from its construction on, so it comes before the first step.
    QSignalSpy received(&frame, &GestureFrame::gestureReceived);
    const std::vector<Step> steps = {
        {GestureFrame::GestureBegin, 0, {5, 6}, 77},
        {GestureFrame::GestureZoom, Begin, {5, 6}, 100},
        {GestureFrame::GestureZoom, 0, {5, 6}, 0}, // no distance: ignored
        {GestureFrame::GestureZoom, 0, {5, 6}, 120},
        {GestureFrame::GestureZoom, End, {5, 6}, 120},
        {GestureFrame::GestureRotate, Begin, {5, 6}, 3},
        {GestureFrame::GestureRotate, 0, {5, 6}, 4},
        {GestureFrame::GestureTwoFingerTap, 0, {5, 6}, 90},
        {GestureFrame::GestureEnd, 0, {5, 6}, 9},
        {77, 0, {5, 6}, 9},
    };
    for (const Step &step : steps)
        frame.dispatchGesture(step);
    // Ten steps give seven hooks. The zoom without a distance, the beginning of the rotation and
    // the unknown id 77 reach none, and the end arrives with 0 although its step carried 9.
    EXPECT_EQ(frame.hooks, (std::vector<std::string>{"begin(5,6,77)", "zoomBegin(5,6,100)", "zoom(5,6,120)",
                                                     "zoomEnd(5,6,120)", "rotate(5,6,4)",
                                                     "twoFingerTap(5,6,90)", "end(5,6,0)"}));
    std::vector<uint> ids;
    for (const QList<QVariant> &signal : received)
        ids.push_back(signal.at(0).toUInt());
    // As many signals as hooks. The ids are written as plain numbers, so a change to a value that
    // is sent shows up here.
    EXPECT_EQ(ids, (std::vector<uint>{1, 1524, 3, 1525, 5, 6, 2}));
}

QPointingDevice *touchScreen()
{
    // One device for the whole program: Qt follows a finger from press to release by its device
    // and its id, so the events of a touch must share it.
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

TEST(GestureFrameTest, TouchInputBecomesGestureSteps)
{
    testApp();
    QWidget window;
    // The window owns the frame through setParent and deletes it.
    auto *frame = new RecordingFrame;
    frame->setParent(&window);
    frame->setGeometry(0, 0, 400, 400);
    frame->setupGestures();
    showAt(window, QSize(400, 400));
    // Read after the window is shown, when its place on the screen is settled. Touches are given
    // in window coordinates but the hooks report global ones, and at() turns the first into the
    // second.
    const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
    const auto at = [&](int x, int y) {
        std::ostringstream out;
        out << (origin.x() + x) << "," << (origin.y() + y);
        return out.str();
    };

    // Pinch: two fingers 100 apart moving to 160 apart.
    QTest::touchEvent(&window, touchScreen()).press(0, QPoint(150, 200), &window);
    // Each statement sends one touch event, when its temporary sequence is destroyed. The resting
    // finger is listed as stationary so that the event still holds both.
    QTest::touchEvent(&window, touchScreen()).stationary(0).press(1, QPoint(250, 200), &window);
    QTest::touchEvent(&window, touchScreen())
        .move(0, QPoint(120, 200), &window)
        .move(1, QPoint(280, 200), &window);
    QTest::touchEvent(&window, touchScreen()).release(0, QPoint(120, 200), &window).stationary(1);
    QTest::touchEvent(&window, touchScreen()).release(1, QPoint(280, 200), &window);
    // Points are the middle between the fingers and arguments their distance: 150 and 250 give 200
    // and 100, then 120 and 280 give 200 and 160. The end of the zoom repeats the last distance.
    EXPECT_EQ(frame->hooks, (std::vector<std::string>{
                                "touchDown(" + at(150, 200) + ",0)", "touchDown(" + at(250, 200) + ",0)",
                                "begin(" + at(200, 200) + ",100)", "zoomBegin(" + at(200, 200) + ",100)",
                                "zoom(" + at(200, 200) + ",160)", "zoomEnd(" + at(200, 200) + ",160)",
                                "end(" + at(200, 200) + ",0)"}));

    // Two fingers down and up without moving: a two-finger tap.
    frame->hooks.clear();
    // Both fingers land in one event, yet each has its own touchDown. The middle of 100 and 140 is
    // 120, and their distance is 40.
    QTest::touchEvent(&window, touchScreen())
        .press(0, QPoint(100, 100), &window)
        .press(1, QPoint(140, 100), &window);
    QTest::touchEvent(&window, touchScreen())
        .release(0, QPoint(100, 100), &window)
        .release(1, QPoint(140, 100), &window);
    EXPECT_EQ(frame->hooks, (std::vector<std::string>{
                                "touchDown(" + at(100, 100) + ",0)", "touchDown(" + at(140, 100) + ",0)",
                                "begin(" + at(120, 100) + ",40)", "twoFingerTap(" + at(120, 100) + ",40)",
                                "end(" + at(120, 100) + ",0)"}));

    // A touch that starts outside the frame is not the frame's.
    frame->hooks.clear();
    // The window keeps its size, so (300,300) still lies in the window but outside the frame.
    frame->setGeometry(0, 0, 50, 50);
    QTest::touchEvent(&window, touchScreen()).press(0, QPoint(300, 300), &window);
    QTest::touchEvent(&window, touchScreen()).release(0, QPoint(300, 300), &window);
    EXPECT_TRUE(frame->hooks.empty());
}

} // namespace
