#include "module-editor/CppFxModuleEditor.h"
#include "module-editor/EditorOverlays.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/SidechainSource.h"
#include "rack/Processor.h"
#include "rack/ProcessorRow.h"
#include "core/ModuleCatalogue.h"
#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

using namespace Quorvex::FxRack;

namespace
{
    using Buses = Quorvex::Platform::BusesProperties;

    Buses withSidechain()
    {
        return Buses().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                      .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                      .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
    }

    /** A prepared rack with a sidechain bus: two sends of one name, then a receive. */
    struct SidechainEditorFixture
    {
        SidechainEditorFixture() : wrapper (withSidechain())
        {
            wrapper.prepareToPlay (48000.0, 128);
            rack.removeAllRows();
            auto* row = rack.addRow (0);
            rack.updateConnections();
            first = dynamic_cast<CppFxModuleProcessor*> (row->appendFxNode (Quorvex::ModuleTypeId::send));
            second = dynamic_cast<CppFxModuleProcessor*> (row->appendFxNode (Quorvex::ModuleTypeId::send));
            receive = dynamic_cast<CppFxModuleProcessor*> (row->appendFxNode (Quorvex::ModuleTypeId::receive));
            first->getSend()->setSendName ("Bus");
            second->getSend()->setSendName ("Bus");
            wrapper.prepareToPlay (48000.0, 128);
            QeltaTest::pumpMessages (10);
        }

        ~SidechainEditorFixture()
        {
            rack.removeAllRows();
            QeltaTest::pumpMessages (1);
        }

        QeltaTest::TestWrapper wrapper;
        Processor& rack = *wrapper.getRack();
        CppFxModuleProcessor* first = nullptr;
        CppFxModuleProcessor* second = nullptr;
        CppFxModuleProcessor* receive = nullptr;
    };
}

TEST (ModuleEditorSidechain, ChoicesSelectTheSourceOfTheirItemNotOfTheirName)
{
    SidechainEditorFixture f;
    ASSERT_NE (f.receive, nullptr);
    ASSERT_NE (f.receive->getSidechainInput(), nullptr);

    CppFxModuleEditor editor (*f.receive, f.receive->getRack());
    editor.setSize (600, 300);
    auto* overlay = dynamic_cast<SidechainInputOverlay*> (editor.overlay.get());
    ASSERT_NE (overlay, nullptr);
    auto& selector = overlay->selector;
    selector.updateInputList();

    // "No Input", "Ext. Sidechain", then the two sends of one name in id order.
    auto& box = selector.comboBox;
    ASSERT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getItemText (0), "No Input");
    EXPECT_EQ (box.getItemText (1), "Ext. Sidechain");
    EXPECT_EQ (box.getItemText (2), "Bus");
    EXPECT_EQ (box.getItemText (3), "Bus");

    auto& input = *f.receive->getSidechainInput();
    box.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (input.getSelectedSourceId(), KT::SidechainInputBuffer::getExternalSidechainId());
    EXPECT_TRUE (overlay->toggleButton.getToggleState());

    // The second of two equally named sends is the one chosen.
    box.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (input.getSelectedSourceId(), selector.itemSourceIds[3]);
    EXPECT_NE (selector.itemSourceIds[3], selector.itemSourceIds[2]);

    box.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_TRUE (input.getSelectedSourceId().isNull());
    EXPECT_FALSE (overlay->toggleButton.getToggleState());

    // Opening and closing the panel never changes the toggle's on or off look.
    overlay->toggleButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (overlay->isShown);
    EXPECT_FALSE (overlay->toggleButton.getToggleState());
}

TEST (ModuleEditorSidechain, OverlayPanelAndToggleLayout)
{
    SidechainEditorFixture f;
    CppFxModuleEditor editor (*f.receive, f.receive->getRack());
    editor.setSize (600, 300);
    auto* overlay = editor.overlay.get();
    ASSERT_NE (overlay, nullptr);

    // In the editor's layout the overlay covers the full area; its panel ends where the
    // meter column begins and the toggle stands in the strip right of it: 21 wide, so the
    // toggle is 30 high, as wide as its icon's proportions (22 / 43) make that. The header
    // controls keep left of the column, clear of it.
    EXPECT_EQ (overlay->getBounds(), editor.fullLayoutArea);
    EXPECT_EQ (overlay->panelArea, juce::Rectangle<int> (0, 0, 577, 298));
    EXPECT_EQ (overlay->toggleButton.getBounds(), juce::Rectangle<int> (578, 8, 15, 30));
    EXPECT_LE (editor.lockButton.getRight(), editor.layoutArea.getRight());

    // In an editor whose layout area is 560 wide.
    editor.layoutArea = { 1, 1, 560, 298 };
    overlay->setBounds (0, 0, 600, 300);
    overlay->resized();
    EXPECT_EQ (overlay->panelArea, juce::Rectangle<int> (0, 0, 560, 300));
    EXPECT_EQ (overlay->titleArea, juce::Rectangle<int> (0, 12, 600, 57));
    EXPECT_EQ (overlay->toggleButton.getBounds().getPosition(), juce::Point<int> (563, 9));
    EXPECT_EQ (overlay->toggleButton.getHeight(), 58);
    EXPECT_NEAR (overlay->toggleButton.getWidth(), 58 * 22 / 43, 1);

    // Closed, it lets clicks through; open, it takes them.
    EXPECT_FALSE (overlay->isShown);
    bool clicks = true, children = true;
    overlay->getInterceptsMouseClicks (clicks, children);
    EXPECT_FALSE (clicks);
    overlay->toggleShown();
    overlay->getInterceptsMouseClicks (clicks, children);
    EXPECT_TRUE (clicks);
}
