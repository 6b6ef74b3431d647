-- The module that the demo's update changes, laid out as a folder (require 'demo.news' finds
-- demo/news/init.lua): this is the copy on the update server.
return 'revision 2, brought by the hot update'
