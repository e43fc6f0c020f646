section Section1;

shared Source = let
    Source = Csv.Document(File.Contents("C:\data.csv"),[Delimiter=","]),
    Typed = Table.TransformColumnTypes(Source,{{"A", Int64.Type}})
in
    Typed;

shared #"Sales 2024" = Source{0}[A] + 1;
