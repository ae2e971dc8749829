// The owner-drawn tree: nodes with a caption, up to two turtle icons and a
// text colour, under parents, expanded or collapsed, one node per line of the
// line list, with connector lines, expander triangles and one selected node.
// The node arithmetic is Tree_nodes'; this class paints it and turns presses
// and keys into expanding, collapsing and selecting.
#pragma once

#include "draw/paint_lines.h"
#include "draw/tree_nodes.h"

KX_DECLARE(C_Paint_tree)

class C_Paint_tree : public C_Paint_lines, public Tree_nodes {
    KX_CLASS(C_Paint_tree)
public:
    int32_t Paint_node = 0;        // the node being painted (read by the row hook)
    int32_t Selected_node = 0;     // 0: none
    uint8_t Row_hook = 0;          // the form's On_paint_table runs before each node
    DynAStr Icon_programs;         // turtle programs the nodes' icons refer to
    int64_t Icon_color = Color_value(0xFF000000);
    int64_t Icon_fill = Color_value(0xFFC0C0C0);
    int64_t Icon_2_color = Color_value(0xFF000000);
    int64_t Icon_2_fill = Color_value(0xFFC0C0C0);
    KX_FIELDS(C_Paint_lines, Paint_node, Selected_node, Row_hook, Icon_programs, Icon_color, Icon_fill, Icon_2_color,
              Icon_2_fill)
public:
    // Options "v", "h", "f" (any case); lines 12 points high.
    static Ref<C_Paint_tree> Create_in_form(const Ref<C_Form>& form, const Str& name, const Str& options);
    void Release_fields() override;

    // Each of these repaints.
    int64_t Add_node(const Str& caption, int64_t position, int64_t parent);
    void Expand_node(int64_t index);
    void Collapse_node(int64_t index);
    void Expand_all();
    // A change fires the form's select event with the tree as sender.
    void Set_selected_node(int64_t index);

    int64_t Item_count() override { return Live_count(); }  // null-safe
    // Down to the placeholder node; the selection goes too.
    void Clear() override;
    void Mouse_down_hook() override;
    void Double_click_hook() override;
    // The line count follows the shown nodes at every repaint request.
    void Invalidate() override;
    void Paint_cycle() override;
    int64_t Current_line() override { return Line_of_node(Selected_node); }  // null-safe
    void Key_down(const St_key_info__C_Form& key) override;

private:
    int64_t Node_under_pointer();
    void Toggle(int64_t node);
    void Paint_one_node(int64_t line, double y);
    void Draw_icon(int32_t icon, int64_t color, int64_t fill, double& x, double y, double h);
};
