// TfrmGetDragDropConfirm: move or copy the files dragged between two list views.
#pragma once
#include "forms/Forms.h"

class TLabel;
class TButton;

class TfrmGetDragDropConfirm : public TForm {
public:
    explicit TfrmGetDragDropConfirm(TComponent* owner);
    TLabel* lblPrompt;
    TButton* bitbtnCopy;
    TButton* bitbtnMove;
    TButton* bitbtnCancel;
    bool Move = false;
    const char* ClassName() const override { return "TfrmGetDragDropConfirm"; }
};
