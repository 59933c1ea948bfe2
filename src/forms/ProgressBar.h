// Progress bar over the common control. Position and Max are 64-bit: a bar for
// a transfer of several GiB shows the same fraction; the window is told only
// when the shown step changes.
#pragma once
#include <cstdint>

#include "forms/Controls.h"

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);
    int64_t Max() const { return max_; }
    int64_t Position() const { return position_; }
    void SetMax(int64_t max);
    void SetPosition(int64_t position);
    // The step the window shows (0..Steps).
    static constexpr int Steps = 1000;
    int ShownStep() const { return shown_; }
    const char* ClassName() const override { return "TProgressBar"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;

private:
    void Update();
    int64_t max_ = 100, position_ = 0;
    int shown_ = -1;
};
