// The program's one X error handler: errors about a resource a scope listens
// for are heard there and go no further; every other error goes on to the
// handler that was there before. Against a real X server, as the errors
// come from one.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

#include "harness.h"
#include "window/desktopState.h"

namespace {

// The handler before the program's (SDL's or GDK's in the program): what
// reaches it, in order.
std::vector<XID> passedOn;

int recordPassedOn(Display*, XErrorEvent* error)
{
    passedOn.push_back(error->resourceid);
    return 0;
}

class HeardXErrorsTest : public testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(screen.name().c_str());
        ASSERT_NE(display, nullptr);
        passedOn.clear();
        XSetErrorHandler(recordPassedOn);
        windowSystem::handleXErrors();
        // Ids of this connection that name nothing: each request about
        // one fails with BadWindow.
        gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        alsoGone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(display, gone);
        XDestroyWindow(display, alsoGone);
        XSync(display, False);
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }
    // A request that fails at once: its reply is waited for.
    void askAbout(Window w)
    {
        XWindowAttributes attributes;
        EXPECT_EQ(XGetWindowAttributes(display, w, &attributes), 0);
    }
    // A request whose error comes whenever the connection next reads.
    void changeWithoutWaiting(Window w)
    {
        unsigned char byte = 0;
        XChangeProperty(display, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, &byte, 1);
    }

    e2e::Screen screen;
    Display* display = nullptr;
    Window gone = 0, alsoGone = 0;
};

TEST_F(HeardXErrorsTest, AnErrorIsHeardByTheScopeThatListensAndGoesNoFurther)
{
    {
        windowSystem::HeardXErrors heard(display, gone);
        askAbout(gone);
        changeWithoutWaiting(gone);
        XSync(display, False);
        EXPECT_EQ(heard.errors, 2);
        // One about another resource goes on.
        askAbout(alsoGone);
        EXPECT_EQ(heard.errors, 2);
    }
    EXPECT_EQ(passedOn, std::vector<XID>{alsoGone});
}

TEST_F(HeardXErrorsTest, OutsideAListeningScopeErrorsGoWhereTheyDid)
{
    askAbout(gone);
    {
        windowSystem::HeardXErrors heard(display, gone);
        XSync(display, False);
        EXPECT_EQ(heard.errors, 0);
    }
    askAbout(gone);
    changeWithoutWaiting(gone);
    XSync(display, False);
    EXPECT_EQ(passedOn, (std::vector<XID>{gone, gone, gone}));
}

TEST_F(HeardXErrorsTest, AnErrorNotYetReadWhenTheScopeEndsIsStillItsAndNotALaterOnes)
{
    // The request is made while the scope listens; its error comes in
    // only at the connection's next read, after the scope has ended.
    {
        windowSystem::HeardXErrors heard(display, gone);
        changeWithoutWaiting(gone);
    }
    windowSystem::HeardXErrors later(display, gone);
    XSync(display, False);
    EXPECT_EQ(later.errors, 0);
    EXPECT_TRUE(passedOn.empty()) << passedOn.size() << " passed on";
}

TEST_F(HeardXErrorsTest, NestedScopesEachHearTheirOwnResource)
{
    {
        windowSystem::HeardXErrors outer(display, gone);
        {
            windowSystem::HeardXErrors inner(display, alsoGone);
            askAbout(gone);
            askAbout(alsoGone);
            EXPECT_EQ(outer.errors, 1);
            EXPECT_EQ(inner.errors, 1);
        }
        askAbout(alsoGone); // the inner one has ended
        EXPECT_EQ(outer.errors, 1);
    }
    EXPECT_EQ(passedOn, std::vector<XID>{alsoGone});
}

TEST_F(HeardXErrorsTest, AScopeOnAnotherConnectionHearsNothingOfThisOne)
{
    Display* other = XOpenDisplay(screen.name().c_str());
    ASSERT_NE(other, nullptr);
    {
        windowSystem::HeardXErrors heard(other, gone);
        askAbout(gone);
        EXPECT_EQ(heard.errors, 0);
    }
    XCloseDisplay(other);
    EXPECT_EQ(passedOn, std::vector<XID>{gone});
}

} // namespace
