-- Ardour's view of the VST2 module, in a headless session (ardour7-lua, the
-- "None (Dummy)" audio backend): a new session in $KVX7_ARDOUR_SESSION with
-- one stereo track and KVX7 (VST2) on it, as Ardour lists its parameters and
-- their properties; Ardour's bypass (the plug-in disabled); then the session
-- saved, closed and loaded again. The module must be in Ardour's VST2 cache
-- (run ardour-vst-scanner on it first, with the same HOME). Prints one fact
-- a line for scripts/test.sh to compare.
io.stdout:setvbuf("no")
local folder = os.getenv("KVX7_ARDOUR_SESSION")
AudioEngine:set_backend("None (Dummy)", "", "")
if create_session(folder, "kvx7", 48000) == nil then print("no session"); return end

local track = Session:new_audio_track(2, 2, nil, 1, "KVX7 track", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
local processor = ARDOUR.LuaAPI.new_plugin(Session, "KVX7", ARDOUR.PluginType.LXVST, "")
if processor:isnil() then print("no plugin"); return end
track:add_processor_by_index(processor, 0, nil, true)
local insert = processor:to_insert()
local plugin = insert:plugin(0)

print("params " .. plugin:parameter_count())
local switches, unit_ranges, longest = 0, 0, ""
for i = 0, plugin:parameter_count() - 1 do
  local _, refs = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
  local d = refs[2]
  if d.toggled then switches = switches + 1 end
  if d.lower == 0 and d.upper == 1 then unit_ranges = unit_ranges + 1 end
  local name = plugin:parameter_label(i)
  if string.len(name) > string.len(longest) then longest = name end
end
print("switches " .. switches)
print("ranges 0..1 " .. unit_ranges)
print("longest name " .. longest)

-- A type chosen in Ardour's own controls: half way is type 16.
ARDOUR.LuaAPI.set_plugin_insert_param(insert, 14, 0.5)
print("type " .. ARDOUR.LuaAPI.get_plugin_insert_param(insert, 14, true))

-- Ardour's bypass reaches the plug-in (effSetBypass), which keeps running.
insert:enable(false)
print("bypassed enabled " .. tostring(insert:enabled()) .. " active " .. tostring(insert:active()))

Session:save_state("", false, false, false, false, false)
close_session()
if load_session(folder, "kvx7") == nil then print("no reload"); return end
for route in Session:get_routes():iter() do
  local p = route:nth_plugin(0)
  if not p:isnil() then
    local again = p:to_insert()
    print("reloaded params " .. again:plugin(0):parameter_count() .. " enabled " .. tostring(again:enabled()) ..
      " type " .. ARDOUR.LuaAPI.get_plugin_insert_param(again, 14, true))
  end
end
close_session()
