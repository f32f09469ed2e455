/*
 * Turns the stored sort order text into direction and column and back, reading each as a single
 * digit character.
 */
#include "interface/views/file_list_sort_order.h"

CFileListSortOrder CFileListSortOrder::Parse(const wxString& text, const std::function<bool(int column)>& columnShown)
{
    CFileListSortOrder order;
    if (!text.empty()) {
        order.direction = static_cast<int>(text[0].GetValue()) - '0';
        if (order.direction != 0 && order.direction != 1) {
            order.direction = 0;
        }
    }
    if (text.size() == 3) {
        // Only one character is read, so a Format result with a two-digit column such as "0 12"
        // has four characters and parses as column 0.
        order.column = static_cast<int>(text[2].GetValue()) - '0';
        if (!columnShown(order.column)) {
            order.column = 0;
        }
    }
    return order;
}

wxString CFileListSortOrder::Format() const
{
    return wxString::Format("%d %d", direction, column);
}
