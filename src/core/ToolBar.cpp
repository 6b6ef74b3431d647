/*
 * Counts Update calls and turns them into a frame rate once per refresh window of real time.
 */
#include "core/ToolBar.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Time.h"

namespace Vorn::Exclude {

std::shared_ptr<const TextStyle> ToolBar::fontStyle;

ToolBar* ToolBar::RunToolBar() {
  Engine::Debug::Log("============= RunningToolBar =============");
  fontStyle = std::make_shared<const TextStyle>();
  return Engine::GameObject::Create("ToolBar")->AddComponent<ToolBar>();
}

void ToolBar::Update() {
  ++m_FrameUpdate;
  const auto now = [] { return static_cast<float>(Engine::Time::realtimeSinceStartup()); };
  if (now() - m_LastUpdateShowTime < m_UpdateShowDeltaTime) return;
  // Divides by the time really elapsed, not the nominal 0.1 s: 12 frames in 0.2 s give 60.
  m_FPS = static_cast<float>(m_FrameUpdate) / (now() - m_LastUpdateShowTime);
  m_FrameUpdate = 0;
  m_LastUpdateShowTime = now();
}

}  // namespace Vorn::Exclude
