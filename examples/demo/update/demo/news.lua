-- The module that the demo's update changes: this is the copy on the update server.
return 'revision 2, brought by the hot update'
