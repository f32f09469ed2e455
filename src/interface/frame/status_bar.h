#pragma once

// The main window's status bar: the indicators of the current tab's
// transfer type and encryption and of the speed limits in the wide left
// field, the transfer queue's size in the middle, and the activity lamps
// (added by the main frame) in the narrow last field. It follows the
// options and the current tab by itself.

#include "engine/option_change_event_handler.h"
#include "engine/size_format_base.h"
#include "interface/frame/widgets_status_bar.h"
#include "interface/tab/state_event_handler.h"

#include <cstdint>

class CIndicator;

class CStatusBar final : public CWidgetsStatusBar, public COptionChangeEventHandler, public CStateEventHandler
{
public:
    // Keys of the children in the bar.
    enum
    {
        key_send_led = 0,
        key_receive_led = 1,
        key_speedlimit = 2,
        key_transfer_type = 3,
        key_encryption = 4
    };

    explicit CStatusBar(wxTopLevelWindow* parent);
    ~CStatusBar() override;

    // The transfer queue's total; `hasUnknown`: some files have no size yet,
    // so the total is only a lower bound.
    void DisplayQueueSize(int64_t totalSize, bool hasUnknown);

    void OnIndicatorLeftClick(CIndicator* indicator);
    void OnIndicatorRightClick(CIndicator* indicator);

    CIndicator* GetTransferTypeIndicator() const { return m_pTransferTypeIndicator; }
    CIndicator* GetEncryptionIndicator() const { return m_pEncryptionIndicator; }
    CIndicator* GetSpeedLimitIndicator() const { return m_pSpeedLimitIndicator; }

protected:
    void OnOptionsChanged(const changed_options_t& options) override;
    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

private:
    void ReadSizeFormat();
    void ComputeQueueFieldWidth();
    void UpdateTransferTypeIndicator();
    void UpdateEncryptionIndicator();
    void UpdateSpeedLimitIndicator();
    void ShowTransferTypeMenu();
    // Shows or replaces the indicator under `key` with `bmp`.
    CIndicator* PlaceIndicator(CIndicator*& indicator, int key, const wxBitmap& bmp);
    void RemoveIndicator(CIndicator*& indicator, int key);
    bool SpeedLimitsOn() const;
    void RunSpeedLimitsDialog();

    void OnSpeedLimitsToggle(wxCommandEvent& event);
    void OnSpeedLimitsConfigure(wxCommandEvent& event);

    CIndicator* m_pTransferTypeIndicator{};
    CIndicator* m_pEncryptionIndicator{};
    CIndicator* m_pSpeedLimitIndicator{};

    int64_t m_size{};
    bool m_hasUnknownFiles{};

    CSizeFormatBase::_format m_sizeFormat{CSizeFormatBase::SIZE_FORMAT_IEC};
    bool m_sizeFormatThousandsSep{};
    int m_sizeFormatDecimalPlaces{};

    wxDECLARE_EVENT_TABLE();
};
