#pragma once
// ToolBar: measures the frame rate on real time. Its overlay would draw m_FPS with
// fontStyle; this build draws nothing.
#include <memory>

#include "engine/Behaviour.h"

namespace Vorn::Exclude {

// The text style prepared for the overlay.
struct TextStyle {
  bool normalBackground = false;  // no background image in the normal state
  float textColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // opaque green
  int fontSize = 40;
};

class ToolBar : public Engine::Behaviour {
 public:
  // Logs the banner, prepares fontStyle and creates the object "ToolBar" with a ToolBar
  // (not kept across scene changes). Returns the component.
  static ToolBar* RunToolBar();

  static std::shared_ptr<const TextStyle> fontStyle;

  float fps() const { return m_FPS; }
  float lastUpdateShowTime() const { return m_LastUpdateShowTime; }
  int framesSinceRefresh() const { return m_FrameUpdate; }

 protected:
  void Update() override;

 private:
  float m_LastUpdateShowTime = 0.0f;
  float m_UpdateShowDeltaTime = 0.1f;
  int m_FrameUpdate = 0;
  float m_FPS = 0.0f;
};

}  // namespace Vorn::Exclude
