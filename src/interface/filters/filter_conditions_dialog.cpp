/*
 * Builds and runs the condition rows of a filter editor inside a wxCustomHeightListCtrl that
 * replaces the ID_CONDITIONS placeholder. Each entry of m_filterControls holds the controls for
 * the entry of m_currentFilter.filters at the same index, and adding, removing and retyping rows
 * keep the two vectors paired. CreateListControl must run first; EditFilter then builds rows from
 * a filter, GetFilter reads them back and ValidateFilter checks them. Rows are placed by hand,
 * with row r at r·(row height + 6) + 3, and the add button sits one row below the last.
 */
#include "interface/filters/filter_conditions_dialog.h"

#include "interface/filters/custom_height_list_ctrl.h"
#include "interface/filters/filter_condition_values.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {

// The translated labels every instance shares, filled once per process.
struct ConditionLabels
{
    // The index of each label is the operator number stored in a condition; textOperators[4] is
    // "matches regex", the operator StringMatch treats as a regex.
    wxArrayString textOperators;
    wxArrayString sizeOperators;
    // Index 0 is "is set" and index 1 is "is unset"; MakeControls and GetFilter map these to and
    // from the stored "1" and "0".
    wxArrayString setValues;
    // Attribute and permission names serve as those types' operator choice, so their counts, 6 and
    // 9, match FilterOperatorCount.
    wxArrayString attributes;
    wxArrayString permissions;
    wxArrayString dateOperators;
};

ConditionLabels& SharedLabels()
{
    // A function-local static, built on first use and shared by every dialog.
    static ConditionLabels labels;
    return labels;
}

void FillSharedLabels()
{
    ConditionLabels& labels = SharedLabels();
    // Filled only once per process; later dialogs reuse the labels translated at that first call.
    if (!labels.textOperators.empty()) {
        return;
    }
    for (const wxString& text : {_("contains"), _("is equal to"), _("begins with"), _("ends with"),
                                 _("matches regex"), _("does not contain")}) {
        labels.textOperators.push_back(text);
    }
    for (const wxString& text : {_("greater than"), _("equals"), _("does not equal"), _("less than")}) {
        labels.sizeOperators.push_back(text);
    }
    for (const wxString& text : {_("is set"), _("is unset")}) {
        labels.setValues.push_back(text);
    }
    for (const wxString& text :
         {_("Archive"), _("Compressed"), _("Encrypted"), _("Hidden"), _("Read-only"), _("System")}) {
        labels.attributes.push_back(text);
    }
    for (const wxString& text : {_("owner readable"), _("owner writeable"), _("owner executable"),
                                 _("group readable"), _("group writeable"), _("group executable"),
                                 _("world readable"), _("world writeable"), _("world executable")}) {
        labels.permissions.push_back(text);
    }
    for (const wxString& text : {_("before"), _("equals"), _("does not equal"), _("after")}) {
        labels.dateOperators.push_back(text);
    }
}

const wxArrayString& OperatorLabels(FilterType type)
{
    const ConditionLabels& labels = SharedLabels();
    switch (type) {
    case filter_size:
        return labels.sizeOperators;
    case filter_attributes:
        return labels.attributes;
    case filter_permissions:
        return labels.permissions;
    case filter_date:
        return labels.dateOperators;
    case filter_name:
    case filter_path:
        break;
    }
    return labels.textOperators;
}

// Attribute and permission rows pick "is set" or "is unset" instead of taking a typed value.
bool HasTextValue(FilterType type)
{
    return type != filter_attributes && type != filter_permissions;
}

// Destroy also nulls the pointer, so a non-null row member means the control exists, and a second
// call does nothing.
template <typename Window>
void DestroyControl(Window*& window)
{
    if (window) {
        window->Destroy();
        window = nullptr;
    }
}

}  // namespace

wxBEGIN_EVENT_TABLE(CFilterConditionsDialog, wxDialogEx)
    EVT_BUTTON(wxID_ANY, CFilterConditionsDialog::OnButton)
    EVT_CHOICE(wxID_ANY, CFilterConditionsDialog::OnFilterTypeChange)
wxEND_EVENT_TABLE()

bool CFilterConditionsDialog::CreateListControl(int conditions)
{
    // Without the placeholder from the resources, no list is created and false is returned; the
    // other methods use m_conditionList without checking it.
    wxWindow* placeholder = FindWindow(XRCID("ID_CONDITIONS"));
    if (!placeholder) {
        return false;
    }

    m_conditionList = new wxCustomHeightListCtrl(this, wxID_ANY, wxDefaultPosition, placeholder->GetSize(),
                                                 wxVSCROLL | wxSUNKEN_BORDER | wxTAB_TRAVERSAL);
    // Clicking never selects lines here; a line is marked only through SelectLine when validation
    // fails.
    m_conditionList->AllowSelection(false);
    ReplaceControl(placeholder, m_conditionList);

    FillSharedLabels();

    const std::pair<FilterType, wxString> types[] = {
        {filter_name, _("Filename")},   {filter_size, _("Filesize")}, {filter_attributes, _("Attribute")},
        {filter_permissions, _("Permission")}, {filter_path, _("Path")},     {filter_date, _("Date")}};
    // conditions is a mask of FilterType bits. Only offered types enter the type choice, in this
    // order, so choice index i maps to m_offeredTypes[i]; the mask filter_name|filter_path gives 0
    // = Filename and 1 = Path.
    for (const auto& [type, label] : types) {
        if (conditions & type) {
            m_offeredTypes.push_back(type);
            m_typeNames.push_back(label);
        }
    }

    // Needs m_typeNames and the shared labels, which the steps above fill.
    MeasureMinimumWidth();

    // The list stays disabled until EditFilter loads a filter.
    SetFilterCtrlState(true);
    m_conditionList->Bind(wxEVT_SIZE, &CFilterConditionsDialog::OnListSize, this);
    m_conditionList->Bind(wxEVT_NAVIGATION_KEY, &CFilterConditionsDialog::OnNavigationKeyEvent, this);
    if (wxWindow* matchType = FindWindow(XRCID("ID_MATCHTYPE"))) {
        // Tab moves from the match type choice into the rows.
        m_conditionList->MoveAfterInTabOrder(matchType);
    }
    return true;
}

void CFilterConditionsDialog::MeasureMinimumWidth()
{
    const ConditionLabels& labels = SharedLabels();
    // Measures the best width of a choice by creating it briefly in the list and destroying it
    // again.
    auto naturalWidth = [this](const wxArrayString& items) {
        auto* choice = new wxChoice(m_conditionList, wxID_ANY, wxDefaultPosition, wxDefaultSize, items);
        const int width = choice->GetBestSize().x;
        choice->Destroy();
        return width;
    };
    const int typeWidth = naturalWidth(m_typeNames);
    const int textWidth = naturalWidth(labels.textOperators);
    const int sizeWidth = naturalWidth(labels.sizeOperators);
    const int dateWidth = naturalWidth(labels.dateOperators);

    auto* bytes = new wxStaticText(m_conditionList, wxID_ANY, _("bytes"));
    m_bytesLabelSize = bytes->GetBestSize();
    bytes->Destroy();

    // The value column must fit the widest of the text and date operators and the size row, whose
    // edit box shares its space with the "bytes" label and a 5-pixel gap. The minimum width adds
    // the list border, the type choice and 160 pixels, and an existing larger minimum is kept.
    const int widest = std::max({sizeWidth + m_bytesLabelSize.x + 5, textWidth, dateWidth});
    const int border = m_conditionList->GetSize().x - m_conditionList->GetClientSize().x;
    const wxSize minSize = m_conditionList->GetMinSize();
    m_conditionList->SetMinSize(wxSize(std::max(minSize.x, widest + border + typeWidth + 160), minSize.y));

    // Remembered so AdjustToListWidth can tell when the width has really changed.
    m_lastListSize = m_conditionList->GetClientSize();
}

int CFilterConditionsDialog::RowTop(int row) const
{
    // Children sit in scrolled coordinates, so the unscrolled top r·(height + 6) + 3 is converted;
    // with a 25-pixel choice and no scrolling, row 2 starts at 2·31 + 3 = 65.
    return m_conditionList->CalcScrolledPosition(wxPoint(0, row * (m_rowHeight + 6) + 3)).y;
}

FilterType CFilterConditionsDialog::TypeAt(const t_conditionRow& row) const
{
    // A missing choice, or an index outside the offered types, falls back to the first offered
    // type, so m_offeredTypes must not be empty.
    const int selection = row.typeChoice ? row.typeChoice->GetSelection() : wxNOT_FOUND;
    if (selection < 0 || static_cast<size_t>(selection) >= m_offeredTypes.size()) {
        return m_offeredTypes.front();
    }
    return m_offeredTypes[selection];
}

wxWindow* CFilterConditionsDialog::ValueControl(const t_conditionRow& row) const
{
    // A row has either a text edit or an is-set choice, since MakeControls destroys whichever one
    // the type does not use.
    if (row.valueEdit) {
        return row.valueEdit;
    }
    return row.setChoice;
}

void CFilterConditionsDialog::MakeControls(const CFilterCondition& condition, int row)
{
    // Row -1 appends a new row. Otherwise the existing controls of that row are reused and moved,
    // which OnFilterTypeChange relies on after destroying only the operator choice.
    if (row == -1) {
        m_filterControls.emplace_back();
        row = static_cast<int>(m_filterControls.size()) - 1;
    }
    t_conditionRow& controls = m_filterControls[row];
    const int y = RowTop(row);

    if (controls.typeChoice) {
        controls.typeChoice->Move(5, y);
    }
    else {
        controls.typeChoice = new wxChoice(m_conditionList, wxID_ANY, wxPoint(5, y), wxDefaultSize, m_typeNames, 0,
                                           wxDefaultValidator, wxS("choice"));
    }
    const auto offered = std::find(m_offeredTypes.begin(), m_offeredTypes.end(), condition.type);
    // A type this dialog does not offer leaves the choice unselected, and TypeAt then reports the
    // first offered type.
    controls.typeChoice->SetSelection(offered == m_offeredTypes.end()
                                          ? wxNOT_FOUND
                                          : static_cast<int>(offered - m_offeredTypes.begin()));
    // The first type choice built fixes the row height for the whole dialog; each line is 6 pixels
    // taller, leaving 3 above and 3 below.
    if (!m_rowHeight) {
        m_rowHeight = controls.typeChoice->GetSize().y;
        m_conditionList->SetLineHeight(m_rowHeight + 6);
    }

    const int operatorX = controls.typeChoice->GetSize().x + 10;
    if (controls.operatorChoice) {
        controls.operatorChoice->Move(operatorX, y);
    }
    else {
        controls.operatorChoice = new wxChoice(m_conditionList, wxID_ANY, wxPoint(operatorX, y), wxDefaultSize,
                                               OperatorLabels(condition.type));
        controls.operatorChoice->MoveAfterInTabOrder(controls.typeChoice);
    }
    // An operator index out of range for the type shows no selection, and GetFilter then stores
    // operator 0.
    const bool operatorOffered =
        condition.condition >= 0 && static_cast<size_t>(condition.condition) < FilterOperatorCount(condition.type);
    controls.operatorChoice->SetSelection(operatorOffered ? condition.condition : wxNOT_FOUND);

    const int width = m_lastListSize.x;
    if (controls.removeButton) {
        controls.removeButton->Move(width - m_buttonSize.x - 5, y);
    }
    else {
        controls.removeButton = new wxButton(m_conditionList, wxID_ANY, wxS("-"),
                                             wxPoint(width - m_buttonSize.x - 5, y), m_buttonSize, wxBU_EXACTFIT);
        // While m_buttonSize.x is -1, no button has been measured yet. This first button's natural
        // size, widened to at least the row height and made as tall as a row, then sizes every
        // later button.
        if (m_buttonSize.x == -1) {
            const wxSize natural = controls.removeButton->GetSize();
            m_buttonSize = wxSize(std::max(natural.x, m_rowHeight), m_rowHeight);
            controls.removeButton->SetSize(m_buttonSize);
            controls.removeButton->Move(width - m_buttonSize.x - 5, y);
        }
        controls.removeButton->MoveAfterInTabOrder(controls.operatorChoice);
    }

    if (HasTextValue(condition.type)) {
        // A text type drops the is-set choice, and only size rows keep the "bytes" label.
        DestroyControl(controls.setChoice);
        if (condition.type == filter_size) {
            if (!controls.bytesLabel) {
                controls.bytesLabel = new wxStaticText(m_conditionList, wxID_ANY, _("bytes"));
            }
        }
        else {
            DestroyControl(controls.bytesLabel);
        }
        if (!controls.valueEdit) {
            controls.valueEdit = new wxTextCtrl(m_conditionList, wxID_ANY, wxString(), wxDefaultPosition,
                                                wxDefaultSize, 0, wxDefaultValidator, wxS("text"));
        }
        // ChangeValue sets the text without sending a text-changed event.
        controls.valueEdit->ChangeValue(condition.valueText);
        controls.valueEdit->SetMinSize(wxSize(20, -1));
    }
    else {
        DestroyControl(controls.valueEdit);
        DestroyControl(controls.bytesLabel);
        if (!controls.setChoice) {
            controls.setChoice = new wxChoice(m_conditionList, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                              SharedLabels().setValues);
        }
        // Only a stored "0" selects "is unset"; any other text, including the empty text of a new
        // condition, shows "is set".
        controls.setChoice->SetSelection(condition.valueText == wxT("0") ? 1 : 0);
    }
    LayoutRowWidth(controls, width);
    // Tab order within a row runs type, operator, value, remove.
    ValueControl(controls)->MoveBeforeInTabOrder(controls.removeButton);
}

void CFilterConditionsDialog::LayoutRowWidth(t_conditionRow& row, int width)
{
    const int y = row.typeChoice->GetPosition().y;
    // The value column starts 15 pixels after the two choices and ends 10 pixels before the remove
    // button. With width 400, button 25 and choices 100 + 120, valueX is 235 and valueWidth is 400
    // - 25 - 235 - 10 = 130.
    const int valueX = row.typeChoice->GetSize().x + row.operatorChoice->GetSize().x + 15;
    const int valueWidth = width - m_buttonSize.x - valueX - 10;
    row.removeButton->Move(width - m_buttonSize.x - 5, y);

    if (row.valueEdit) {
        int editWidth = valueWidth;
        if (row.bytesLabel) {
            editWidth -= m_bytesLabelSize.x + 5;
            const int typeHeight = row.typeChoice->GetSize().y;
            // The label is centred vertically against the type choice when it is shorter, and sits
            // at the right end of the value column.
            const int labelY = m_bytesLabelSize.y < typeHeight ? y + (typeHeight - m_bytesLabelSize.y) / 2 : y;
            row.bytesLabel->SetSize(valueX + valueWidth - m_bytesLabelSize.x, labelY, m_bytesLabelSize.x,
                                    m_bytesLabelSize.y);
        }
        // Widths never go below 20 pixels, however narrow the list gets.
        row.valueEdit->SetSize(valueX, y, std::max(editWidth, 20), -1);
    }
    if (row.setChoice) {
        row.setChoice->SetSize(valueX, y, std::max(valueWidth, 20), -1);
    }
}

void CFilterConditionsDialog::DestroyRow(t_conditionRow& row)
{
    DestroyControl(row.typeChoice);
    DestroyControl(row.operatorChoice);
    DestroyControl(row.valueEdit);
    DestroyControl(row.setChoice);
    DestroyControl(row.bytesLabel);
    DestroyControl(row.removeButton);
}

void CFilterConditionsDialog::EditFilter(const CFilter& filter)
{
    // All old controls are destroyed before the new rows are built, so no row of the previous
    // filter stays behind.
    for (t_conditionRow& row : m_filterControls) {
        DestroyRow(row);
    }
    m_filterControls.clear();

    m_currentFilter = filter;
    // An empty filter still shows one blank row of the default condition, a filename condition.
    if (m_currentFilter.filters.empty()) {
        m_currentFilter.filters.emplace_back();
    }
    for (const CFilterCondition& condition : m_currentFilter.filters) {
        MakeControls(condition);
    }

    // The add button goes on the right edge, one row below the last condition.
    const wxPoint addPosition(m_lastListSize.x - m_buttonSize.x - 5,
                              RowTop(static_cast<int>(m_filterControls.size())));
    if (m_addButton) {
        m_addButton->Move(addPosition);
    }
    else {
        m_addButton = new wxButton(m_conditionList, wxID_ANY, wxS("+"), addPosition, m_buttonSize, wxBU_EXACTFIT);
    }
    m_addButton->MoveAfterInTabOrder(m_filterControls.back().removeButton);

    // One line per row, plus one line for the add button.
    m_conditionList->SetLineCount(static_cast<int>(m_filterControls.size()) + 1);
    AdjustToListWidth();

    if (auto* matchType = dynamic_cast<wxChoice*>(FindWindow(XRCID("ID_MATCHTYPE")))) {
        // The index of the match type choice equals the MatchType value: 0 is All, 1 is Any, 2 is
        // None.
        matchType->SetSelection(static_cast<int>(filter.matchType));
    }
    // Enables the list and the match type choice.
    SetFilterCtrlState(false);
}

void CFilterConditionsDialog::AddRow()
{
    // The add button first moves down one row, clearing the place where the new row is built.
    m_addButton->Move(m_addButton->GetPosition() + wxPoint(0, m_rowHeight + 6));
    m_currentFilter.filters.emplace_back();
    MakeControls(m_currentFilter.filters.back());
    m_addButton->MoveAfterInTabOrder(m_filterControls.back().removeButton);
    m_conditionList->SetLineCount(static_cast<int>(m_filterControls.size()) + 1);
    AdjustToListWidth();
}

void CFilterConditionsDialog::MoveRow(t_conditionRow& row, int dy)
{
    for (wxWindow* window : std::initializer_list<wxWindow*>{row.typeChoice, row.operatorChoice, row.valueEdit,
                                                             row.setChoice, row.bytesLabel, row.removeButton}) {
        if (window) {
            window->Move(window->GetPosition() + wxPoint(0, dy));
        }
    }
}

void CFilterConditionsDialog::RemoveRows(const std::set<int>& rows)
{
    // Only indices that name an existing row count toward the new line count.
    const int removed = static_cast<int>(std::count_if(rows.begin(), rows.end(), [this](int row) {
        return row >= 0 && static_cast<size_t>(row) < m_filterControls.size();
    }));
    m_conditionList->SetLineCount(static_cast<int>(m_filterControls.size()) - removed + 1);

    std::vector<t_conditionRow> keptControls;
    std::vector<CFilterCondition> keptConditions;
    int offset = 0;
    // Each kept row moves up by the total height of the removed rows above it; removing rows 0 and
    // 2 of four moves row 1 up one line and row 3 up two. Controls and conditions are copied into
    // new vectors together, so they stay paired.
    for (size_t i = 0; i < m_filterControls.size(); ++i) {
        if (rows.count(static_cast<int>(i))) {
            DestroyRow(m_filterControls[i]);
            offset += m_rowHeight + 6;
            continue;
        }
        MoveRow(m_filterControls[i], -offset);
        keptControls.push_back(m_filterControls[i]);
        keptConditions.push_back(m_currentFilter.filters[i]);
    }
    m_filterControls = std::move(keptControls);
    m_currentFilter.filters = std::move(keptConditions);

    m_addButton->Move(m_addButton->GetPosition() - wxPoint(0, offset));
    m_conditionList->ClearSelection();
    AdjustToListWidth();
    SetFilterCtrlState(false);

    // The dialog never ends up with no rows: removing the last one adds a blank row.
    if (m_filterControls.empty()) {
        AddRow();
    }
}

void CFilterConditionsDialog::AdjustToListWidth()
{
    const wxSize size = m_conditionList->GetClientSize();
    // Nothing is laid out again when only the height changed.
    if (size.x == m_lastListSize.x) {
        return;
    }
    for (t_conditionRow& row : m_filterControls) {
        LayoutRowWidth(row, size.x);
    }
    if (m_addButton) {
        m_addButton->Move(size.x - m_buttonSize.x - 5, m_addButton->GetPosition().y);
    }
    m_lastListSize = size;
}

void CFilterConditionsDialog::OnListSize(wxSizeEvent& event)
{
    AdjustToListWidth();
    // Skipped so the list still handles its own resize.
    event.Skip();
}

void CFilterConditionsDialog::ClearFilter(bool disable)
{
    for (t_conditionRow& row : m_filterControls) {
        DestroyRow(row);
    }
    m_filterControls.clear();
    m_currentFilter.filters.clear();
    // Unlike EditFilter, this also destroys the add button, leaving the list empty, and disabled
    // when disable is set.
    DestroyControl(m_addButton);
    m_conditionList->SetLineCount(0);
    SetFilterCtrlState(disable);
}

void CFilterConditionsDialog::SetFilterCtrlState(bool disable)
{
    m_conditionList->Enable(!disable);
    if (wxWindow* matchType = FindWindow(XRCID("ID_MATCHTYPE"))) {
        matchType->Enable(!disable);
    }
}

CFilter CFilterConditionsDialog::GetFilter()
{
    CFilter filter;
    for (size_t i = 0; i < m_filterControls.size(); ++i) {
        const t_conditionRow& row = m_filterControls[i];
        // Starts from the stored condition, so fields the row does not set are kept.
        CFilterCondition condition = m_currentFilter.filters[i];
        condition.type = TypeAt(row);
        // No operator selection reads as operator 0.
        condition.condition = std::max(row.operatorChoice->GetSelection(), 0);
        const wxString value = row.valueEdit ? row.valueEdit->GetValue() : wxString();
        // A row without a set choice counts as set; only the "is unset" entry, at index 1, clears
        // it.
        const bool isSet = !row.setChoice || row.setChoice->GetSelection() != 1;
        // Rows that give no usable condition, such as an empty name, are left out, so the result
        // can hold fewer conditions than there are rows.
        if (!FillConditionValue(condition, value, isSet)) {
            continue;
        }
        // matchCase is taken from the new filter, whose default is false.
        condition.matchCase = filter.matchCase;
        filter.filters.push_back(condition);
    }

    const auto* matchType = dynamic_cast<wxChoice*>(FindWindow(XRCID("ID_MATCHTYPE")));
    const int selection = matchType ? matchType->GetSelection() : 0;
    // Any other selection, including none, reads as All.
    filter.matchType = selection == 1 ? MatchType::Any : selection == 2 ? MatchType::None : MatchType::All;
    return filter;
}

bool CFilterConditionsDialog::ValidateFilter(wxString& error, bool allowEmpty)
{
    if (m_filterControls.empty()) {
        // With no rows at all, allowEmpty alone decides the result.
        if (allowEmpty) {
            return true;
        }
        error = _("Each filter needs at least one condition.");
        return false;
    }
    for (size_t i = 0; i < m_filterControls.size(); ++i) {
        const t_conditionRow& row = m_filterControls[i];
        const wxString message =
            ConditionValueError(TypeAt(row), row.valueEdit ? row.valueEdit->GetValue() : wxString(), allowEmpty);
        if (message.empty()) {
            continue;
        }
        // The first failing row is marked and its edit box focused, and the list is enabled so the
        // user can correct it; later rows are not checked.
        m_conditionList->SelectLine(static_cast<int>(i));
        if (row.valueEdit) {
            row.valueEdit->SetFocus();
        }
        SetFilterCtrlState(false);
        error = message;
        return false;
    }
    return true;
}

void CFilterConditionsDialog::OnButton(wxCommandEvent& event)
{
    wxObject* source = event.GetEventObject();
    if (m_addButton && source == m_addButton) {
        AddRow();
        return;
    }
    for (const t_conditionRow& row : m_filterControls) {
        if (source != row.removeButton) {
            continue;
        }
        // The button goes with its row: remove it once its click is over.
        wxButton* button = row.removeButton;
        // Removal is deferred with CallAfter, and the row is found again by its button, because
        // the row's index may change before the call runs.
        CallAfter([this, button] {
            for (size_t i = 0; i < m_filterControls.size(); ++i) {
                if (m_filterControls[i].removeButton == button) {
                    RemoveRows({static_cast<int>(i)});
                    return;
                }
            }
        });
        return;
    }
    // Buttons other than the add and remove buttons go on to other handlers.
    event.Skip();
}

void CFilterConditionsDialog::OnFilterTypeChange(wxCommandEvent& event)
{
    const auto found = std::find_if(m_filterControls.begin(), m_filterControls.end(),
                                    [&event](const t_conditionRow& row) {
                                        // Only type choices are handled here; events from operator
                                        // and set choices are passed on.
                                        return row.typeChoice && row.typeChoice == event.GetEventObject();
                                    });
    if (found == m_filterControls.end()) {
        event.Skip();
        return;
    }
    const int row = static_cast<int>(found - m_filterControls.begin());
    t_conditionRow& controls = *found;
    CFilterCondition& condition = m_currentFilter.filters[row];

    const FilterType type = TypeAt(controls);
    // Choosing the same type again changes nothing.
    if (type == condition.type) {
        return;
    }
    // What the user chose and typed so far stays, as far as the new type allows.
    condition.condition = std::max(controls.operatorChoice->GetSelection(), 0);
    if (controls.valueEdit) {
        condition.valueText = controls.valueEdit->GetValue();
    }
    condition.type = type;
    // An operator the new type lacks resets to 0; permission operator 7 becomes 0 on a switch to
    // size, which has 4 operators.
    if (static_cast<size_t>(condition.condition) >= FilterOperatorCount(type)) {
        condition.condition = 0;
    }
    // The operator choice is rebuilt with the new type's labels, while MakeControls reuses and
    // moves the row's other controls.
    DestroyControl(controls.operatorChoice);
    MakeControls(condition, row);
}

void CFilterConditionsDialog::OnNavigationKeyEvent(wxNavigationKeyEvent& event)
{
    // The window the key came from; a choice's focus is not always seen by
    // FindFocus on GTK.
    wxWindow* focus = event.GetCurrentFocus();
    if (!focus) {
        focus = FindFocus();
    }
    if (!focus) {
        event.Skip();
        return;
    }
    // GetDirection is true for forward navigation.
    const bool forward = event.GetDirection();
    const int flags = forward ? wxNavigationKeyEvent::IsForward : wxNavigationKeyEvent::IsBackward;

    // Forward from the add button leaves the rows through the list; backward goes to the last
    // remove button.
    if (focus == m_addButton) {
        if (forward) {
            m_conditionList->Navigate(flags);
        }
        else if (!m_filterControls.empty()) {
            m_filterControls.back().removeButton->SetFocus();
        }
        else {
            event.Skip();
        }
        return;
    }

    // Walks the tab order by hand: type, operator, value, remove, then the next row's type, or the
    // add button after the last row.
    for (size_t i = 0; i < m_filterControls.size(); ++i) {
        const t_conditionRow& row = m_filterControls[i];
        wxWindow* value = ValueControl(row);
        wxWindow* target = nullptr;
        if (focus == row.typeChoice) {
            if (forward) {
                target = row.operatorChoice;
            }
            else if (i > 0) {
                target = m_filterControls[i - 1].removeButton;
            }
            else {
                // Out of the rows, to what comes before the list.
                m_conditionList->Navigate(flags);
                return;
            }
        }
        else if (focus == row.operatorChoice) {
            target = forward ? value : row.typeChoice;
        }
        else if (value && focus == value) {
            target = forward ? static_cast<wxWindow*>(row.removeButton) : row.operatorChoice;
        }
        else if (focus == row.removeButton) {
            if (forward) {
                target = i + 1 < m_filterControls.size() ? static_cast<wxWindow*>(m_filterControls[i + 1].typeChoice)
                                                         : static_cast<wxWindow*>(m_addButton);
            }
            else {
                target = value;
            }
        }
        if (target) {
            target->SetFocus();
            return;
        }
    }
    // Focus outside the rows gets the default navigation.
    event.Skip();
}
