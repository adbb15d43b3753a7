#pragma once
// A player page bound to the simulated projector of the test LAN (host 2):
// the page with the fake play-list views of playertestenv.h over the bound
// program of boundprojector.h. The including suite enters the test LAN itself
// (EnterTestLan(2)).

#include "mainplayerview.h"
#include "ui_mainplayerview.h"

#include "boundprojector.h"
#include "playertestenv.h"

#include <memory>
#include <vector>

namespace projtest
{

class ProjectingFixture : public SimulatorFixture
{
protected:
    static void SetUpTestSuite() { playertest::setUp(); }

    // inLan: the suite's EnterTestLan result.
    void start(bool inLan)
    {
        bindSimulator(inLan);
        if (HasFatalFailure())
            return;
        page = std::make_unique<MainPlayerView>();
        page->resize(1035, 558);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ui = page->form();
        // The main window answers the page's request for a click on the
        // Project button with that click.
        QObject::connect(page.get(), &MainPlayerView::projectBtnclicked, page.get(),
                         &MainPlayerView::onStartorStopShare);
    }

    void TearDown() override
    {
        page.reset();
        items.clear();
        SimulatorFixture::TearDown();
    }

    // A record of the library that lives as long as the test.
    LocalMediaInfo *add(int kind, const QString &path)
    {
        records.push_back(playertest::record(kind, path));
        return records.back().get();
    }
    // Opens record as the library page would hand it over.
    void open(LocalMediaInfo *record)
    {
        page->onMediaAdded(record);
        items.push_back(std::make_unique<LibraryItem>(record));
        page->onPlay(items.back().get());
    }

    std::unique_ptr<MainPlayerView> page;
    Ui::MainPlayerView *ui = nullptr;
    std::vector<std::unique_ptr<LibraryItem>> items;
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
};

} // namespace projtest
