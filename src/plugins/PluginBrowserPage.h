// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plugins/DesktopOpener.h"
#include "plugins/ListStyleButton.h"
#include "plugins/PluginFilter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace brenvik
{
class RackEngine;

// The "Plugins" page: the known plug-ins as a filterable table, adding one to
// the rack, opening the event log, and the framework's list component for
// scanning and the blacklist. It also keeps the known list free of plug-ins
// whose files have vanished, after every change of the list.
// Message thread only.
class PluginBrowserPage : public juce::Component,
                          private juce::TableListBoxModel,
                          private juce::ChangeListener
{
public:
    // `markerFile` is the scan's in-progress marker (the framework's
    // dead-man's pedal); `settings` keeps the framework's last scanned
    // folders; `logFile` is what "Ver registro" opens.
    PluginBrowserPage (RackEngine&, const juce::File& markerFile, juce::PropertiesFile& settings,
                       const juce::File& logFile);
    ~PluginBrowserPage() override;

    void refreshList();
    void applyFilter();
    void addToRack (const juce::PluginDescription&);
    void showScanView (bool);
    bool isScanViewShown() const noexcept { return scanView; }

    // For the theme pictures only: shows `descriptions` as if they were the
    // known list, until the next refreshList.
    void showForPicture (const juce::Array<juce::PluginDescription>& descriptions);
    // A made-up list of instruments and effects of a few companies for those pictures.
    static juce::Array<juce::PluginDescription> pictureExamples();

    static constexpr int compactRowHeight = 24;
    static constexpr int detailedRowHeight = 40;
    static constexpr int compactCompanyRowHeight = 26;
    static constexpr int detailedCompanyRowHeight = 32;

    //==============================================================================
    // State and controls, for tests.
    int getTypeFilter() const noexcept { return typeFilter; }
    const juce::String& getSelectedCompany() const noexcept { return selectedCompany; }
    const juce::Array<juce::PluginDescription>& getShown() const noexcept { return shown; }
    const std::vector<PluginFilter::CompanyEntry>& getCompanies() const noexcept { return companies; }
    juce::TextButton& getTypeButton (int t) noexcept { return typeButtons[juce::jlimit (0, 2, t)]; }
    juce::ListBox& getCompanyList() noexcept { return companyList; }
    juce::TextEditor& getSearchBox() noexcept { return search; }
    ListStyleButton& getStyleButton() noexcept { return styleButton; }
    juce::Label& getCountLabel() noexcept { return countLabel; }
    juce::TextButton& getLogButton() noexcept { return logButton; }
    juce::TextButton& getScanButton() noexcept { return scanButton; }
    juce::TableListBox& getTable() noexcept { return table; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::Label& getStatusLabel() noexcept { return status; }
    juce::TextButton& getBackButton() noexcept { return backButton; }
    juce::PluginListComponent& getPluginListComponent() noexcept { return *pluginList; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    // The company list: "Todas" and one row per company of the type filter.
    struct CompanyListModel : juce::ListBoxModel
    {
        explicit CompanyListModel (PluginBrowserPage& p) : page (p) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;
        PluginBrowserPage& page;
    };

    // Table model
    int getNumRows() override { return shown.size(); }
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void knownListChanged();
    void applyListStyle();
    void applyTableColours();
    void rebuildFromCopy();
    void setTypeFilter (int);
    void selectCompanyRow (int row);
    void openLog();
    void setStatus (const juce::String&);
    juce::Array<juce::Component*> browserControls();

    RackEngine& rack;
    juce::File logFile;

    int typeFilter = PluginFilter::all;
    juce::String selectedCompany;
    bool scanView = false;
    bool selectingCompanyRow = false;

    juce::Array<juce::PluginDescription> all, shown;
    std::vector<PluginFilter::CompanyEntry> companies;

    juce::Label typeHeading { {}, "Tipo" }, companyHeading { {}, "Compania" };
    juce::TextButton typeButtons[3];
    CompanyListModel companyModel { *this };
    juce::ListBox companyList;
    juce::TextEditor search;
    ListStyleButton styleButton;
    juce::Label countLabel;
    juce::TextButton logButton { "Ver registro" }, scanButton { "Escanear y lista negra..." };
    juce::TableListBox table;
    juce::TextButton addButton { "Agregar al rack" };
    juce::Label status;
    juce::TextButton backButton { "< Volver al navegador" };
    std::unique_ptr<juce::PluginListComponent> pluginList;
    DesktopOpener opener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginBrowserPage)
};
} // namespace brenvik
